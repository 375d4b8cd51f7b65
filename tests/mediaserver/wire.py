"""The generated LiveKit messages, and the loopback pinning that has to come
before any peer connection exists.

The modules are generated from the product's own schema into the build tree;
the launcher puts their folder on PYTHONPATH."""
import aioice.ice

# aioice leaves 127.0.0.1 out of its host addresses, so on a loopback-only
# machine aiortc would have no candidate at all; and nothing of the double's
# media may leave the machine.
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"] if use_ipv4 else []

import livekit_models_pb2 as models  # noqa: E402
import livekit_rtc_pb2 as rtc  # noqa: E402


def enum_value(enum, value):
    """An enum member given by its name or number, as a control request or a
    test spells it."""
    if isinstance(value, bool):
        raise ValueError(f"not a {enum.DESCRIPTOR.name}: {value!r}")
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        return enum.Value(value)
    raise ValueError(f"not a {enum.DESCRIPTOR.name}: {value!r}")


__all__ = ["models", "rtc", "enum_value"]

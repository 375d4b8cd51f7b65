#pragma once

// While knocking, the grant is asked for on every attempt and the knock
// itself repeated on every attempt whose count is a multiple of this.
struct KnockSchedule
{
    static constexpr int retriesPerKnock = 5;
};

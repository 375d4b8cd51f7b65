#pragma once

#include <utility>

// How one kind of GStreamer or GLib object is counted: GstRefTraits.h names
// the common kinds, a source the kinds only it holds. Only declared here, so
// a header may hold a reference by the object's name alone, without
// GStreamer's headers.
template<typename T> struct GstRefTraits;

// One owned reference to a GStreamer or GLib object, given back when it goes.
// Whether a reference is handed over or taken anew is said where it is made,
// as GStreamer's documentation of the call that gave the object says: adopt a
// returned "transfer full" reference, ref one only lent ("transfer none"),
// sink a new element's floating one. A copy takes a reference of its own.
template<typename T> class GstRef
{
public:
    GstRef() = default;

    static GstRef adopt(T *object) { return GstRef(object); }
    static GstRef ref(T *object) { return GstRef(object ? GstRefTraits<T>::ref(object) : nullptr); }
    static GstRef sink(T *object) { return GstRef(object ? GstRefTraits<T>::sink(object) : nullptr); }

    GstRef(const GstRef &other)
        : m_object(other.m_object ? GstRefTraits<T>::ref(other.m_object) : nullptr)
    {
    }
    GstRef(GstRef &&other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GstRef &operator=(GstRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GstRef()
    {
        if (m_object) {
            GstRefTraits<T>::unref(m_object);
        }
    }

    T *get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // Hands the reference to a call that takes it ("transfer full").
    [[nodiscard]] T *release() { return std::exchange(m_object, nullptr); }

private:
    explicit GstRef(T *object)
        : m_object(object)
    {
    }

    T *m_object = nullptr;
};

#pragma once
// Owners for what GLib hands out: a reference (GObject, GBytes, ...), an allocation (gchar*, GError*), and
// the signal handlers an object connects to another. Each releases what it holds exactly once, when it
// goes, so the backend pairs no unref or free by hand.
#include <glib-object.h>

#include <utility>
#include <vector>

namespace pellanova::platform::gtk {

// Holds one reference (or allocation) of `T`, released with `Release`. Null holds nothing.
template <class T, auto Release>
class Owned {
 public:
  Owned() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  explicit Owned(T* adopted) : value_(adopted) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, nullptr));
    return *this;
  }
  ~Owned() { reset(); }

  T* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // Hands the reference to the caller (a "transfer full" argument).
  [[nodiscard]] T* release() { return std::exchange(value_, nullptr); }
  // Releases what is held and takes over `adopted`.
  void reset(T* adopted = nullptr) {
    if (T* old = std::exchange(value_, adopted)) Release(old);
  }

 private:
  T* value_ = nullptr;
};

inline void unref_object(gpointer object) { g_object_unref(object); }

// A GObject reference.
template <class T>
using Ref = Owned<T, unref_object>;

// A new reference to an object someone else owns (a "transfer none" value kept beyond the call).
template <class T>
Ref<T> add_ref(T* object) {
  return Ref<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

using OwnedText = Owned<gchar, g_free>;
using OwnedBytes = Owned<GBytes, g_bytes_unref>;
using OwnedError = Owned<GError, g_error_free>;
using OwnedVariant = Owned<GVariant, g_variant_unref>;

// Signal handlers connected to one object, disconnected together when this goes (or by `disconnect`).
// A weak pointer notices the object being finalised first, so nothing is disconnected from a dead object.
class Connections {
 public:
  Connections() = default;
  explicit Connections(gpointer instance) { attach(instance); }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;
  ~Connections() { disconnect(); }

  // The object later connections go to; the connections made so far are disconnected.
  void attach(gpointer instance) {
    disconnect();
    instance_ = instance;
    if (instance_ != nullptr) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }

  template <class Handler>
  void connect(const char* signal, Handler handler, gpointer data) {
    if (instance_ == nullptr) return;
    ids_.push_back(g_signal_connect(instance_, signal, G_CALLBACK(handler), data));
  }

  // The handler gets `data` first and the object last.
  template <class Handler>
  void connect_swapped(const char* signal, Handler handler, gpointer data) {
    if (instance_ == nullptr) return;
    ids_.push_back(g_signal_connect_swapped(instance_, signal, G_CALLBACK(handler), data));
  }

  template <class Handler>
  void connect_full(const char* signal, Handler handler, gpointer data, GClosureNotify destroy) {
    if (instance_ == nullptr) return;
    ids_.push_back(g_signal_connect_data(instance_, signal, G_CALLBACK(handler), data, destroy, GConnectFlags(0)));
  }

  void disconnect() {
    if (instance_ != nullptr) {
      for (gulong id : ids_) g_signal_handler_disconnect(instance_, id);
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
      instance_ = nullptr;
    }
    ids_.clear();
  }

  gpointer instance() const { return instance_; }

 private:
  gpointer instance_ = nullptr;
  std::vector<gulong> ids_;
};

}  // namespace pellanova::platform::gtk

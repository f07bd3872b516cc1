#include "platform/gtk/gtk_channel.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/gtk/gtk_owned.hpp"

namespace pellanova::platform::gtk {

namespace {

const GVariantType* frame_type() { return G_VARIANT_TYPE("(sv)"); }

// How much one read takes: a wake-up's frames, as a rule, in one system call.
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

std::pair<int, int> Channel::make_pair() {
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return {-1, -1};
  return {ends[0], ends[1]};
}

std::shared_ptr<Channel> Channel::open(int descriptor, Receive receive, Closed closed) {
  if (descriptor < 0) return nullptr;
  std::shared_ptr<Channel> channel(new Channel(descriptor, std::move(receive), std::move(closed)));
  return channel;
}

Channel::Channel(int descriptor, Receive receive, Closed closed)
    : descriptor_(descriptor), receive_(std::move(receive)), closed_(std::move(closed)) {
  g_unix_set_fd_nonblocking(descriptor_, TRUE, nullptr);
  fcntl(descriptor_, F_SETFD, fcntl(descriptor_, F_GETFD) | FD_CLOEXEC);
}

void Channel::start() {
  if (!is_open() || read_source_ != 0) return;
  read_source_ = g_unix_fd_add(descriptor_, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this);
}

Channel::~Channel() {
  close();
  g_free(body_);
}

void Channel::close() {
  if (read_source_ != 0) g_source_remove(std::exchange(read_source_, 0));
  if (write_source_ != 0) g_source_remove(std::exchange(write_source_, 0));
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
  out_.clear();
  out_offset_ = 0;
  held_ = false;
}

bool Channel::send(std::string_view name, GVariant* parameters, bool hold) {
  const std::string owned_name(name);
  const OwnedVariant frame(g_variant_ref_sink(g_variant_new("(sv)", owned_name.c_str(), parameters)));
  if (!is_open() || write_failed_) return false;
  const gsize size = g_variant_get_size(frame.get());
  if (size > kFrameLimit) return false;
  // Serialised by GLib into memory aligned as the type needs, then copied behind the length.
  const void* data = g_variant_get_data(frame.get());
  char length[4];
  for (int i = 0; i < 4; ++i) length[i] = char(std::uint8_t(size >> (8 * i)));
  out_.append(length, 4);
  out_.append(static_cast<const char*>(data), size);
  held_ = hold;
  if (!hold) write_out();
  return true;
}

void Channel::flush() {
  held_ = false;
  write_out();
}

void Channel::write_out() {
  if (write_source_ != 0) return;  // the socket is full: on_writable goes on when it takes more
  while (out_offset_ < out_.size()) {
    const ssize_t written = ::send(descriptor_, out_.data() + out_offset_, out_.size() - out_offset_, MSG_NOSIGNAL);
    if (written > 0) {
      out_offset_ += std::size_t(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      write_source_ = g_unix_fd_add(descriptor_, G_IO_OUT, on_writable, this);
      return;
    }
    // The peer is gone: nothing more goes out, and reading finds the end.
    write_failed_ = true;
    break;
  }
  out_.clear();
  out_offset_ = 0;
}

gboolean Channel::on_writable(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<Channel*>(data);
  self->write_source_ = 0;
  self->write_out();
  return G_SOURCE_REMOVE;
}

gboolean Channel::on_readable(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<Channel*>(data);
  const std::shared_ptr<Channel> keep = self->shared_from_this();  // a receiver may let go of it
  // One read a wake-up: the socket is polled again, and what is left wakes the loop again.
  return self->read_once() != Read::Closed ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void Channel::drain() {
  if (!is_open() || read_source_ == 0) return;
  const std::shared_ptr<Channel> keep = shared_from_this();
  while (read_once() == Read::More) {
  }
}

Channel::Read Channel::read_once() {
  if (!is_open()) return Read::Closed;
  std::uint8_t chunk[kReadChunk];
  ssize_t count = 0;
  do {
    count = ::read(descriptor_, chunk, sizeof chunk);
  } while (count < 0 && errno == EINTR);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::AllRead;
  if (count <= 0) {
    fail();
    return Read::Closed;
  }
  if (!take(chunk, std::size_t(count))) return Read::Closed;
  return std::size_t(count) == sizeof chunk ? Read::More : Read::AllRead;
}

bool Channel::take(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    if (length_have_ < 4) {
      const std::size_t wanted = std::min(count, 4 - length_have_);
      std::memcpy(length_bytes_ + length_have_, bytes, wanted);
      length_have_ += wanted;
      bytes += wanted;
      count -= wanted;
      if (length_have_ < 4) return true;
      body_size_ = std::size_t(length_bytes_[0]) | std::size_t(length_bytes_[1]) << 8 |
                   std::size_t(length_bytes_[2]) << 16 | std::size_t(length_bytes_[3]) << 24;
      if (body_size_ > kFrameLimit) {
        fail();
        return false;
      }
      body_ = static_cast<std::uint8_t*>(g_malloc(body_size_ == 0 ? 1 : body_size_));
      body_have_ = 0;
    }
    const std::size_t wanted = std::min(count, body_size_ - body_have_);
    std::memcpy(body_ + body_have_, bytes, wanted);
    body_have_ += wanted;
    bytes += wanted;
    count -= wanted;
    if (body_have_ < body_size_) return true;
    length_have_ = 0;
    const OwnedBytes frame(g_bytes_new_take(std::exchange(body_, nullptr), body_size_));
    if (!deliver(frame.get())) return false;
  }
  return true;
}

bool Channel::deliver(GBytes* frame) {
  const OwnedVariant message(g_variant_ref_sink(g_variant_new_from_bytes(frame_type(), frame, FALSE)));
  // Only a frame in normal form is taken: GLib would read any other as default values.
  if (!g_variant_is_normal_form(message.get())) {
    fail();
    return false;
  }
  const char* name = nullptr;
  GVariant* parameters = nullptr;
  g_variant_get(message.get(), "(&sv)", &name, &parameters);
  const OwnedVariant owned_parameters(parameters);
  if (receive_) receive_(*this, name, parameters);
  return is_open();
}

void Channel::fail() {
  const bool was_open = is_open();
  close();
  if (was_open && closed_) {
    const Closed closed = closed_;  // the owner may let go of this channel
    closed(*this);
  }
}

}  // namespace pellanova::platform::gtk

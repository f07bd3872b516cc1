/*
 * Turns a stream socket into whole messages, in order, on the GLib main loop. Sending serialises a
 * message into a queue that is written until the socket is full and resumed by a writable watch.
 * Reading gathers bytes through three states, lengths, message and attachment, and hands each
 * finished frame to the receiver. Along the read path a false result means the channel is closed,
 * so callers stop at once. Reading begins only with start(), and the read entry points hold a
 * shared reference because a callback may drop the owner's.
 */
#include "platform/gtk/gtk_channel.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/uio.h>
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
  // The constructor is private, so std::make_shared could not call it.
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
  g_free(part_);
  if (message_ != nullptr) g_bytes_unref(message_);
}

void Channel::close() {
  // Each id and the descriptor is reset as it is released, so closing twice, or from the
  // destructor after a failure, does nothing more. A half-read part stays allocated until the
  // destructor frees it.
  if (read_source_ != 0) g_source_remove(std::exchange(read_source_, 0));
  if (write_source_ != 0) g_source_remove(std::exchange(write_source_, 0));
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
  out_.clear();
  out_offset_ = 0;
  held_ = false;
}

bool Channel::send(std::string_view name, GVariant* parameters, bool hold, std::vector<std::uint8_t>&& attachment) {
  const std::string owned_name(name);
  // Sinking the floating reference before the checks below means the parameters are released even
  // when the message is refused.
  const OwnedVariant frame(g_variant_ref_sink(g_variant_new("(sv)", owned_name.c_str(), parameters)));
  if (!is_open() || write_failed_) return false;
  const gsize size = g_variant_get_size(frame.get());
  if (size > kFrameLimit || attachment.size() > kFrameLimit) return false;
  // Serialised by GLib into memory aligned as the type needs, then copied behind the lengths; the
  // attachment is written from where it is.
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_data(frame.get()));
  std::uint8_t lengths[8];
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: a size of 300 is written as 44, 1, 0, 0.
    lengths[i] = std::uint8_t(size >> (8 * i));
    lengths[4 + i] = std::uint8_t(attachment.size() >> (8 * i));
  }
  // Small frames share one buffer, but an attachment is a moved-in vector of its own, so whatever
  // follows it starts a new one.
  if (out_.empty() || last_is_attachment_) out_.emplace_back();
  out_.back().insert(out_.back().end(), lengths, lengths + 8);
  out_.back().insert(out_.back().end(), data, data + size);
  last_is_attachment_ = !attachment.empty();
  if (last_is_attachment_) out_.push_back(std::move(attachment));
  held_ = hold;
  // Sending without hold also writes everything held before it, since all of it is in the same
  // queue.
  if (!hold) write_out();
  return true;
}

void Channel::flush() {
  held_ = false;
  // After close() the queue is empty, so this never reaches the closed descriptor.
  write_out();
}

void Channel::write_out() {
  if (write_source_ != 0) return;  // the socket is full: on_writable goes on when it takes more
  while (!out_.empty()) {
    iovec parts[16];
    int count = 0;
    for (auto it = out_.begin(); it != out_.end() && count < 16; ++it, ++count) {
      // Only the first buffer can be partly written already.
      const std::size_t skip = count == 0 ? out_offset_ : 0;
      parts[count] = {it->data() + skip, it->size() - skip};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    // MSG_NOSIGNAL turns a vanished peer into an error result; otherwise SIGPIPE could end the
    // process.
    ssize_t written = sendmsg(descriptor_, &message, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      write_source_ = g_unix_fd_add(descriptor_, G_IO_OUT, on_writable, this);
      return;
    }
    if (written <= 0) {
      // The peer is gone: nothing more goes out, and reading finds the end.
      write_failed_ = true;
      out_.clear();
      break;
    }
    // Drops what went out. With 8 bytes left in the first buffer and 20 written, that buffer is
    // popped and the next one continues at offset 12.
    while (written > 0) {
      const std::size_t left = out_.front().size() - out_offset_;
      if (std::size_t(written) < left) {
        out_offset_ += std::size_t(written);
        break;
      }
      written -= ssize_t(left);
      out_.pop_front();
      out_offset_ = 0;
    }
  }
  out_offset_ = 0;
  last_is_attachment_ = false;
}

gboolean Channel::on_writable(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<Channel*>(data);
  // Cleared first, because write_out() returns early while a watch is set and may need to add a
  // new one; the return value removes this one.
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
  // Before start() nothing is handed on, even when bytes are already waiting.
  if (!is_open() || read_source_ == 0) return;
  const std::shared_ptr<Channel> keep = shared_from_this();
  while (read_once() == Read::More) {
  }
}

Channel::Read Channel::read_once() {
  if (!is_open()) return Read::Closed;
  // A large part is read straight into its own memory; the rest through a buffer, a wake-up's frames in
  // one system call as a rule.
  const std::size_t left = part_size_ - part_have_;
  // A straight read asks for no more than the part still lacks, so it cannot run into the next
  // frame.
  const bool straight = reading_ != Reading::Lengths && left >= kReadChunk;
  std::uint8_t chunk[kReadChunk];
  std::uint8_t* into = straight ? part_ + part_have_ : chunk;
  const std::size_t wanted = straight ? left : sizeof chunk;
  ssize_t count = 0;
  do {
    count = ::read(descriptor_, into, wanted);
  } while (count < 0 && errno == EINTR);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::AllRead;
  // Zero is the end of the stream; it and any other error end the channel the same way.
  if (count <= 0) {
    fail();
    return Read::Closed;
  }
  if (straight) {
    part_have_ += std::size_t(count);
    if (part_have_ == part_size_ && !part_done()) return Read::Closed;
  } else if (!take(chunk, std::size_t(count))) {
    return Read::Closed;
  }
  // A read that filled its space may have left bytes behind; a shorter one emptied the socket.
  return std::size_t(count) == wanted ? Read::More : Read::AllRead;
}

bool Channel::take(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const std::size_t wanted = std::min(count, part_size_ - part_have_);
    // Chosen anew each round, as part_done() changes the state and the buffer. Of 20 bytes opening
    // a frame with a 30-byte message, 8 fill the lengths and 12 start the message.
    std::uint8_t* into = reading_ == Reading::Lengths ? lengths_ : part_;
    if (wanted > 0) std::memcpy(into + part_have_, bytes, wanted);
    part_have_ += wanted;
    bytes += wanted;
    count -= wanted;
    if (part_have_ == part_size_ && !part_done()) return false;
  }
  return true;
}

bool Channel::part_done() {
  const auto length = [&](int at) {
    return std::size_t(lengths_[at]) | std::size_t(lengths_[at + 1]) << 8 | std::size_t(lengths_[at + 2]) << 16 |
           std::size_t(lengths_[at + 3]) << 24;
  };
  switch (reading_) {
    case Reading::Lengths: {
      const std::size_t message = length(0);
      attachment_size_ = length(4);
      // Checked before memory is allocated for either part.
      if (message > kFrameLimit || attachment_size_ > kFrameLimit) {
        fail();
        return false;
      }
      reading_ = Reading::Message;
      part_ = static_cast<std::uint8_t*>(g_malloc(std::max<std::size_t>(message, 1)));
      part_size_ = message;
      part_have_ = 0;
      // An empty message has no bytes to wait for, so it is completed here.
      return message > 0 || part_done();
    }
    case Reading::Message:
      message_ = g_bytes_new_take(std::exchange(part_, nullptr), part_size_);
      if (attachment_size_ == 0) return deliver();
      reading_ = Reading::Attachment;
      part_ = static_cast<std::uint8_t*>(g_malloc(attachment_size_));
      part_size_ = attachment_size_;
      part_have_ = 0;
      return true;
    case Reading::Attachment:
      return deliver();
  }
  return false;
}

bool Channel::deliver() {
  const OwnedBytes frame(std::exchange(message_, nullptr));
  const OwnedBytes attachment(reading_ == Reading::Attachment ? g_bytes_new_take(std::exchange(part_, nullptr), part_size_)
                                                              : nullptr);
  // Reset only after the attachment has used the old state and size, and before the receiver runs.
  reading_ = Reading::Lengths;
  part_size_ = sizeof lengths_;
  part_have_ = 0;
  const OwnedVariant message(g_variant_ref_sink(g_variant_new_from_bytes(frame_type(), frame.get(), FALSE)));
  // Only a message in normal form is taken: GLib would read any other as default values.
  if (!g_variant_is_normal_form(message.get())) {
    fail();
    return false;
  }
  const char* name = nullptr;
  GVariant* parameters = nullptr;
  // The name points into the message, while the parameters come with a reference of their own to
  // release.
  g_variant_get(message.get(), "(&sv)", &name, &parameters);
  const OwnedVariant owned_parameters(parameters);
  if (receive_) receive_(*this, name, parameters, attachment.get());
  return is_open();
}

void Channel::fail() {
  // A channel that is already closed does not call closed_ again.
  const bool was_open = is_open();
  close();
  if (was_open && closed_) {
    const Closed closed = closed_;  // the owner may let go of this channel
    closed(*this);
  }
}

}  // namespace pellanova::platform::gtk

#pragma once
// The channel between the UI process and one page of a web process: a stream socket the web process
// extension makes for its page and hands to the web view in a user message's descriptor list. Both
// processes' main loops read and write it directly, with none of the engine's own threads in between, so
// a call and its reply take two hand-offs between processes where the engine's user messages take six.
// Everything between the web view and that page goes one way only once the channel is there, so it keeps
// the one order the engine's user messages kept.
//
// A frame is two 4-byte lengths (little-endian), a serialised GVariant "(sv)" of the first length (a
// message's name and its parameters) and an attachment of the second: bytes the message carries as they
// are, written from where the sender holds them and read into memory of their own, so a large binary
// message is copied by the kernel only. What a frame says is read as untrusted data (GLib checks every
// offset of it); a frame with a part longer than kFrameLimit, or one whose message is not a "(sv)" in
// normal form, closes the channel.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellanova::platform::gtk {

class Channel : public std::enable_shared_from_this<Channel> {
 public:
  // The most each part of a frame may hold: a posted text of the most a call may carry, with room for its
  // document's address. A larger message does not go over the channel.
  static constexpr std::size_t kFrameLimit = (std::size_t{64} << 20) + (std::size_t{4} << 20);

  // Gets each message that arrives: its name and parameters (the channel's until the call returns), and its
  // attachment (null when it has none; the receiver may keep a reference).
  using Receive = std::function<void(Channel& channel, std::string_view name, GVariant* parameters, GBytes* attachment)>;
  // Told once, when the peer has closed its end (after every message before that was received) or the
  // channel failed. Not told of close().
  using Closed = std::function<void(Channel& channel)>;

  // A connected pair of non-blocking, close-on-exec stream sockets, or {-1, -1} (errno says why).
  static std::pair<int, int> make_pair();

  // Takes over `descriptor` (made non-blocking and close-on-exec here). Nothing is read before start().
  static std::shared_ptr<Channel> open(int descriptor, Receive receive, Closed closed);
  // Reads from now on, on the main context, as messages arrive.
  void start();

  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  // Sends a message (the parameters' floating reference is taken), with `attachment` if not empty: written
  // at once, as much as the socket takes, the rest as soon as it takes more. With `hold`, the message waits
  // in order behind what is held until flush() or the next send without it. False when the channel is
  // closed or a part is larger than a frame may hold (nothing is sent then, and the attachment is left
  // to the caller).
  bool send(std::string_view name, GVariant* parameters, bool hold = false,
            std::vector<std::uint8_t>&& attachment = {});
  void flush();
  bool holds() const { return held_; }

  // Reads what has arrived and hands it on, now.
  void drain();

  // Stops reading and writing, and closes the socket; what was not written yet is dropped.
  void close();
  bool is_open() const { return descriptor_ >= 0; }

 private:
  Channel(int descriptor, Receive receive, Closed closed);
  static gboolean on_readable(gint, GIOCondition condition, gpointer self);
  static gboolean on_writable(gint, GIOCondition condition, gpointer self);
  // Reads once: what the socket held fitted (AllRead), there may be more (More), or the channel is closed
  // afterwards (by its peer, a fault, or a receiver).
  enum class Read { AllRead, More, Closed };
  Read read_once();
  // Hands on the whole frames among `bytes`, keeping a partial one; false once the channel is closed.
  bool take(const std::uint8_t* bytes, std::size_t count);
  // The frame's next part is complete: false once the channel is closed.
  bool part_done();
  bool deliver();
  void write_out();
  void fail();

  int descriptor_ = -1;
  Receive receive_;
  Closed closed_;
  guint read_source_ = 0;
  guint write_source_ = 0;
  // The frame being read: its lengths, then its message, then its attachment, each read into `part_`
  // (g_malloc'd, `part_size_` bytes).
  enum class Reading { Lengths, Message, Attachment };
  Reading reading_ = Reading::Lengths;
  std::uint8_t lengths_[8] = {};
  std::size_t attachment_size_ = 0;
  std::uint8_t* part_ = nullptr;
  std::size_t part_size_ = sizeof lengths_;
  std::size_t part_have_ = 0;
  GBytes* message_ = nullptr;  // the frame's message, while its attachment is read
  // What is still to be written, in order: runs of frames' lengths and messages, and attachments, each
  // written from `out_offset_` of the first.
  std::deque<std::vector<std::uint8_t>> out_;
  bool last_is_attachment_ = false;  // the last of out_ is an attachment (nothing is appended to it)
  std::size_t out_offset_ = 0;
  bool held_ = false;
  bool write_failed_ = false;
};

}  // namespace pellanova::platform::gtk

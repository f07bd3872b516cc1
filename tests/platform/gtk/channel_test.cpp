// The channel between the web view and a page's extension: what arrives, in what order, and what a peer
// that writes garbage gets (the channel closes; nothing of it is handed on).
#include "platform/gtk/gtk_channel.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pellanova::platform::gtk {
namespace {

struct Received {
  std::string name;
  std::string text;  // the "(s)" or "(ay)" parameter, or the parameters' type when neither
  std::string attachment;
};

// One end as a channel, the other as a raw socket or a second channel.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto [one, two] = Channel::make_pair();
    ASSERT_GE(one, 0);
    ours = open(one);
    peer = two;
  }
  void TearDown() override {
    if (peer >= 0) close(peer);
  }

  std::shared_ptr<Channel> open(int descriptor) {
    auto channel = Channel::open(
        descriptor,
        [this](Channel&, std::string_view name, GVariant* parameters, GBytes* attachment) {
          Received message{std::string(name), g_variant_get_type_string(parameters)};
          if (attachment != nullptr) {
            gsize length = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(attachment, &length));
            message.attachment.assign(data, length);
          }
          if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
            const char* text = nullptr;
            g_variant_get(parameters, "(&s)", &text);
            message.text = text;
          } else if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ay)"))) {
            GVariant* bytes = g_variant_get_child_value(parameters, 0);
            gsize length = 0;
            const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &length, 1));
            message.text.assign(data, length);
            g_variant_unref(bytes);
          }
          received.push_back(std::move(message));
          if (on_receive) on_receive();
        },
        [this](Channel&) { ++closed; });
    channel->start();
    return channel;
  }

  // Turns the main loop until `done` holds (or a generous number of turns passed).
  template <class Done>
  void turn_until(Done done) {
    for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
  }

  void write_raw(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  static std::vector<std::uint8_t> frame(const std::vector<std::uint8_t>& message) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(i < 4 ? std::uint8_t(message.size() >> (8 * i)) : 0);
    bytes.insert(bytes.end(), message.begin(), message.end());
    return bytes;
  }

  static std::vector<std::uint8_t> serialised(const char* name, GVariant* parameters) {
    GVariant* message = g_variant_ref_sink(g_variant_new("(sv)", name, parameters));
    std::vector<std::uint8_t> body(g_variant_get_size(message));
    g_variant_store(message, body.data());
    g_variant_unref(message);
    return body;
  }

  std::shared_ptr<Channel> ours;
  int peer = -1;
  std::vector<Received> received;
  int closed = 0;
  std::function<void()> on_receive;
};

TEST_F(ChannelTest, MessagesArriveWholeAndInOrderWhateverTheSocketTakesAtOnce) {
  // A text far larger than the socket's buffer waits in the sender and goes as the socket takes it, as
  // does an attachment (read straight into its own memory).
  const std::string large(6 << 20, 'x');
  std::vector<std::uint8_t> attached(5 << 20);
  for (std::size_t i = 0; i < attached.size(); ++i) attached[i] = std::uint8_t(i * 7);
  const std::string attached_text(attached.begin(), attached.end());
  auto sender = std::move(ours);
  received.clear();
  ours = open(std::exchange(peer, -1));
  ASSERT_TRUE(sender->send("first", g_variant_new("(s)", "one")));
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, large.data(), large.size(), 1);
  ASSERT_TRUE(sender->send("large", g_variant_new("(@ay)", bytes)));
  ASSERT_TRUE(sender->send("bytes", g_variant_new("(s)", "with"), false, std::move(attached)));
  ASSERT_TRUE(sender->send("after", g_variant_new("(s)", "three")));
  turn_until([&] { return received.size() == 4; });
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].name, "first");
  EXPECT_EQ(received[0].text, "one");
  EXPECT_EQ(received[1].name, "large");
  EXPECT_EQ(received[1].text, large);
  EXPECT_TRUE(received[1].attachment.empty());
  EXPECT_EQ(received[2].text, "with");
  EXPECT_TRUE(received[2].attachment == attached_text);
  EXPECT_EQ(received[3].name, "after");
  EXPECT_EQ(received[3].text, "three");
  EXPECT_EQ(closed, 0);

  // Closing one end tells the other, after what was sent before.
  ASSERT_TRUE(sender->send("last", g_variant_new("(s)", "bye")));
  sender->close();
  turn_until([&] { return closed == 1; });
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[4].text, "bye");
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(ours->is_open());
}

TEST_F(ChannelTest, HeldMessagesWaitForFlushOrTheNextMessageSentAtOnce) {
  auto receiver = open(std::exchange(peer, -1));
  ASSERT_TRUE(ours->send("call", g_variant_new("(s)", "1"), true));
  ASSERT_TRUE(ours->send("call", g_variant_new("(s)", "2"), true));
  EXPECT_TRUE(ours->holds());
  receiver->drain();
  EXPECT_TRUE(received.empty());
  ours->flush();
  receiver->drain();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].text, "2");

  ASSERT_TRUE(ours->send("call", g_variant_new("(s)", "3"), true));
  ASSERT_TRUE(ours->send("message", g_variant_new("(s)", "4")));
  EXPECT_FALSE(ours->holds());
  receiver->drain();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[2].text, "3");
  EXPECT_EQ(received[3].text, "4");
}

TEST_F(ChannelTest, APeerWritingWhatIsNotAFrameClosesTheChannelAndNothingOfItIsHandedOn) {
  const std::vector<std::uint8_t> good = frame(serialised("ok", g_variant_new("(s)", "fine")));
  // A "(sv)" whose string has no terminating NUL and whose offsets point outside the frame.
  std::vector<std::uint8_t> broken = serialised("ok", g_variant_new("(s)", "fine"));
  for (auto& byte : broken) byte = byte == 0 ? 0x7f : byte;
  const std::size_t limit = Channel::kFrameLimit;
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"a message longer than the limit",
       {std::uint8_t(limit + 1), std::uint8_t((limit + 1) >> 8), std::uint8_t((limit + 1) >> 16),
        std::uint8_t((limit + 1) >> 24), 0, 0, 0, 0, 1, 2, 3}},
      {"an attachment longer than the limit",
       {8, 0, 0, 0, std::uint8_t(limit + 1), std::uint8_t((limit + 1) >> 8), std::uint8_t((limit + 1) >> 16),
        std::uint8_t((limit + 1) >> 24), 1, 2, 3}},
      {"a frame that is not a message", frame(broken)},
      {"an empty frame", frame({})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (peer >= 0) close(peer);
    SetUp();
    received.clear();
    closed = 0;
    std::vector<std::uint8_t> bytes = good;
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    bytes.insert(bytes.end(), good.begin(), good.end());
    write_raw(bytes);
    turn_until([&] { return closed == 1; });
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(received.size(), 1u);  // the good frame before it, none after
    EXPECT_EQ(received[0].text, "fine");
    EXPECT_FALSE(ours->send("more", g_variant_new("(s)", "x")));
  }
}

TEST_F(ChannelTest, AReceiverMayLetGoOfTheChannelWhileItReads) {
  const std::vector<std::uint8_t> one = frame(serialised("one", g_variant_new("(s)", "1")));
  std::vector<std::uint8_t> bytes = one;
  bytes.insert(bytes.end(), one.begin(), one.end());
  on_receive = [&] {
    ours->close();
    ours.reset();
  };
  write_raw(bytes);
  turn_until([&] { return !received.empty(); });
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(closed, 0);  // closed by its owner, not by its peer
}

}  // namespace
}  // namespace pellanova::platform::gtk

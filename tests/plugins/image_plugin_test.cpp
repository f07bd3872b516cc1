/*
 * Drives the image and resource commands through the fixture's `call`, and the two transport
 * routes that may turn pixel arrays into bytes before a command sees them. An image made by `new`
 * is known by a numeric id, which the other commands take until `close` removes it, so each round
 * trip creates first, then reads, then closes. The transport tests send one body by HTTP request
 * and by posted record, and hold both results against the general JSON reader's.
 */
#include "plugins/image_plugin.hpp"

#include <cstring>
#include <set>

#include "bridge/transport.hpp"
#include "tests/kit/bridge_bench.hpp"
#include "tests/kit/plugin_fixture.hpp"

namespace pellanova::testing {
namespace {

class ImagePluginTest : public PluginTest {
 protected:
  ImagePluginTest() { add_window("main"); }
  Plugin image = make_image_plugin();
  Plugin resources = make_resources_plugin();
};

TEST_F(ImagePluginTest, RoundTripSizeAndClose) {
  // Three pixels of four bytes make the 12 values of a 3 x 1 image. The last one has colour 255,
  // 254, 253 with alpha 0, so any step that multiplied colour by alpha would lose it and fail the
  // comparison.
  const Json rgba = {0, 1, 2, 255, 10, 20, 30, 40, 255, 254, 253, 0};
  const Answer created = call(image, "new", {{"rgba", rgba}, {"width", 3}, {"height", 1}});
  ASSERT_TRUE(created.ok) << created;
  const Json rid = created.value;
  ASSERT_TRUE(rid.is_number_unsigned());
  const Answer back = call(image, "rgba", {{"rid", rid}});
  EXPECT_EQ(back, ok(rgba));
  // Compares the serialized text as well, so the pixels must go out as a plain array of numbers.
  EXPECT_EQ(back.text, "[0,1,2,255,10,20,30,40,255,254,253,0]");
  EXPECT_EQ(call(image, "size", {{"rid", rid}}), ok({{"width", 3}, {"height", 1}}));

  const std::string invalid = "The resource id " + std::to_string(rid.get<std::uint32_t>()) + " is invalid.";
  // The first close takes the image out; a second close and both reads must then fail with the
  // same text.
  EXPECT_EQ(call(resources, "close", {{"rid", rid}}), ok(nullptr));
  EXPECT_EQ(call(resources, "close", {{"rid", rid}}), error(invalid));
  EXPECT_EQ(call(image, "rgba", {{"rid", rid}}), error(invalid));
  EXPECT_EQ(call(image, "size", {{"rid", rid}}), error(invalid));
}

TEST_F(ImagePluginTest, IdsAreDistinctWhileImagesLive) {
  // A set drops duplicates, so a size of 50 proves that no id was given twice. None of the images
  // is closed in between, and an empty array is valid for 0 x 0.
  std::set<std::uint32_t> ids;
  for (int i = 0; i < 50; ++i) {
    const Answer created = call(image, "new", {{"rgba", Json::array()}, {"width", 0}, {"height", 0}});
    ASSERT_TRUE(created.ok) << created;
    ids.insert(created.value.get<std::uint32_t>());
  }
  EXPECT_EQ(ids.size(), 50u);
}

TEST_F(ImagePluginTest, RejectsBadPixelsAndAddsNothing) {
  // Messages are compared by their beginning only. The size rule is width x height x 4: 1 x 1
  // needs 4 bytes, so 3 are refused, and 2 x 2 needs 16, so 4 are refused.
  struct Case { Json args; std::string starts_with; };
  const Case cases[] = {
      {{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}, "the rgba data holds 3 bytes, but an image of 1 x 1 pixels needs 4"},
      {{{"rgba", {1, 2, 3, 4}}, {"width", 2}, {"height", 2}}, "the rgba data holds 4 bytes"},
      {{{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}, "invalid args `rgba` for command `new`: invalid value at index 3: 256"},
      {{{"rgba", {1, 2, -3, 4}}, {"width", 1}, {"height", 1}}, "invalid args `rgba` for command `new`: invalid value at index 2"},
      {{{"rgba", {1, 2, 3.5, 4}}, {"width", 1}, {"height", 1}}, "invalid args `rgba` for command `new`: invalid value at index 2"},
      {{{"rgba", "abcd"}, {"width", 1}, {"height", 1}}, "invalid args `rgba` for command `new`: invalid type"},
      {{{"width", 1}, {"height", 1}}, "invalid args `rgba` for command `new`: command new missing required key rgba"},
      {{{"rgba", {1, 2, 3, 4}}, {"height", 1}}, "invalid args `width` for command `new`: command new missing required key width"},
  };
  for (const Case& c : cases) {
    const Answer answer = call(image, "new", c.args);
    ASSERT_FALSE(answer.ok) << c.args.dump();
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.starts_with)) << answer;
  }
  // Width x height x 4 overflowing 32 bits is still caught.
  EXPECT_FALSE(call(image, "new", {{"rgba", {1, 2, 3, 4}}, {"width", 65536}, {"height", 65536}}).ok);
  EXPECT_EQ(call(resources, "close", {{"rid", 1}}), error("The resource id 1 is invalid."));
}

TEST_F(ImagePluginTest, EncodedImagesAreNotBuiltIn) {
  // Both arguments are passed each time, so one set serves either command.
  for (const char* command : {"from_bytes", "from_path"}) {
    const Answer answer = call(image, command, {{"bytes", {1, 2}}, {"path", "/x.png"}});
    ASSERT_FALSE(answer.ok);
    EXPECT_NE(answer.value.get<std::string>().find("ICO or PNG"), std::string::npos) << answer;
  }
}

TEST_F(ImagePluginTest, CloseFallsBackToTheWindowTable) {
  auto record = shell->window("main");
  // Added directly to the window's own table, not through `new`, so `close` can find it only by
  // looking there too.
  const std::uint32_t rid = *record->resources.add(std::make_shared<Image>(std::vector<std::uint8_t>{}, 0, 0));
  EXPECT_EQ(call(resources, "close", {{"rid", rid}}), ok(nullptr));
  EXPECT_EQ(record->resources.get(rid), nullptr);
  // An image of the window's table is not one of the web view's for image commands.
  const std::uint32_t other = *record->resources.add(std::make_shared<Image>(std::vector<std::uint8_t>{}, 0, 0));
  EXPECT_FALSE(call(image, "size", {{"rid", other}}).ok);
}

// The call transport reads plain pixel arrays of image|new as bytes. Whatever the body, the command
// answers exactly as it does for the general JSON reader's value, and malformed text fails the same way.
TEST_F(ImagePluginTest, BodiesReadByTheTransportAnswerAsTheGeneralReaderDoes) {
  struct Case {
    const char* body;
    bool as_bytes;  // the transport hands the pixels over as bytes
  };
  // Pixels become bytes only when `rgba` is a single, non-empty, top-level array of whole numbers
  // from 0 to 255. Anything else, such as 256, 4.0, 1e2 or a repeated key, stays with the general
  // reader. The number of pixels plays no part: three values for 1 x 1 still go over as bytes, and
  // the command refuses them. For malformed texts the flag is not looked at, since the loop moves
  // on before that check.
  const Case cases[] = {
      {R"({"rgba":[0,1,9,10,99,100,199,200,255,7,8,9],"width":3,"height":1})", true},
      {"{ \"width\" : 1 , \"rgba\" : [ 1 ,\n2,\t3\r, 4 ] , \"height\":1 }", true},
      {R"({"rgba":[1,2,3],"width":1,"height":1})", true},
      {R"({"rgba":[1,2,3,256],"width":1,"height":1})", false},
      {R"({"rgba":[1,2,3,1000],"width":1,"height":1})", false},
      {R"({"rgba":[1,2,-3,4],"width":1,"height":1})", false},
      {R"({"rgba":[1,2,3.5,4],"width":1,"height":1})", false},
      {R"({"rgba":[1,2,3,4.0],"width":1,"height":1})", false},
      {R"({"rgba":[1,2,3,1e2],"width":1,"height":1})", false},
      {R"({"rgba":[1,2,[3],4],"width":1,"height":1})", false},
      {R"({"rgba":[1,2,null,4],"width":1,"height":1})", false},
      {R"({"rgba":[],"width":0,"height":0})", false},
      {R"({"rgba":"abcd","width":1,"height":1})", false},
      {R"({"rgba":null,"width":1,"height":1})", false},
      {R"({"rgba":[1,2,3,4],"rgba":[5,6,7,8],"width":1,"height":1})", false},
      {R"({"image":{"rgba":[1,2,3,4]},"width":1,"height":1})", false},
      {R"({"rgba":[1,2,3,4],"height":1})", true},
      // Malformed texts: the general reader's error.
      {R"({"rgba":[1,2,3,04],"width":1,"height":1})", false},
      {R"({"rgba":[1,2,3,4,],"width":1,"height":1})", false},
      {R"({"rgba":[1,2,3,4] "width":1,"height":1})", false},
      {R"({"rgba":[1,2,3,4],"width":1,"height":1)", false},
      {R"({"rgba":[1,2,3,4)", false},
  };
  // The general reader's value of `text`, or its error text.
  const auto general_read = [](const std::string& text) -> Result<Json> {
    try {
      return Json::parse(text);
    } catch (const Json::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
  };
  // The answers of image|new for the transport's reading and the general reader's must agree.
  const auto same_answer = [&](const Json& read, const Json& general) {
    const Answer fast = call(image, "new", read);
    const Answer expected = call(image, "new", general);
    // ASSERT returns from this lambda only, so after a mismatch the loop still goes on to the next
    // body.
    ASSERT_EQ(fast.ok, expected.ok) << fast << " / " << expected;
    if (!expected.ok) {
      EXPECT_EQ(fast.value, expected.value);
      return;
    }
    // Each call stored its own image, so the two ids may differ; what must agree is what is read
    // back through them.
    EXPECT_EQ(call(image, "rgba", {{"rid", fast.value}}).text, call(image, "rgba", {{"rid", expected.value}}).text);
    EXPECT_EQ(call(image, "size", {{"rid", fast.value}}), call(image, "size", {{"rid", expected.value}}));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The HTTP route: the body as it is.
    platform::SchemeRequest scheme;
    scheme.method = "POST";
    // %3A is ":" and %7C is "|", so this names the same command as `cmd` in the record below.
    scheme.url = "ipc://localhost/plugin%3Aimage%7Cnew";
    scheme.headers = {{"Content-Type", "application/json"}, {"Shell-Invoke-Key", "key"},
                      {"Origin", "https://app.example"}, {"Shell-Callback", "1"}, {"Shell-Error", "2"}};
    // strlen leaves out the terminating zero, which would otherwise count as part of the body.
    scheme.body.assign(c.body, c.body + std::strlen(c.body));
    auto request = read_admitted_http(std::move(scheme));
    // The message route: the body as the payload of a posted record.
    const std::string record = std::string(R"({"cmd":"plugin:image|new","callback":1,"error":2,"payload":)") + c.body +
                               R"(,"options":null,"__SHELL_INVOKE_KEY__":"key"})";
    // The body was pasted in as raw text, so a broken one can break the record around it. If its
    // closing brace is missing, the payload swallows `options` and the key and takes the record's
    // last brace, and the record itself is left unclosed.
    auto message = read_admitted_message(record);

    const auto general = general_read(c.body);
    if (!general) {
      ASSERT_FALSE(request.has_value());
      EXPECT_EQ(request.error(), general.error());
      ASSERT_FALSE(message.has_value());
      // The reader's message for the whole record where its structure is broken, else for the payload, read on
      // its own.
      EXPECT_TRUE(message.error() == general_read(record).error() || message.error() == general.error()) << message.error();
      continue;
    }
    ASSERT_TRUE(request.has_value()) << request.error();
    ASSERT_TRUE(message.has_value()) << message.error();
    for (const InvokeBody* body : {&request->body, &message->request.body}) {
      const Json& read = std::get<Json>(*body);
      // `contains` must come first: on a const value, `[]` with an absent key is undefined, and
      // one case has `rgba` only inside `image`.
      EXPECT_EQ(read.contains("rgba") && read["rgba"].is_binary(), c.as_bytes);
      same_answer(read, *general);
    }
  }
}

// A posted record whose command takes no bytes gets exactly the general reader's payload.
TEST(PostedRecordBytes, OnlyTheCommandsThatTakeBytesGetThem) {
  // This `rgba` array would qualify as bytes for image|new, so only the command's name keeps it an
  // array here.
  const std::string record =
      R"({"cmd":"plugin:event|emit","callback":1,"error":2,"payload":{"rgba":[1,2,3],"other":[4]},)"
      R"("options":null,"__SHELL_INVOKE_KEY__":"key"})";
  auto message = read_admitted_message(record);
  ASSERT_TRUE(message.has_value()) << message.error();
  const Json& payload = std::get<Json>(message->request.body);
  EXPECT_EQ(payload, Json::parse(record)["payload"]);
  EXPECT_EQ(payload["rgba"].dump(), "[1,2,3]");
  // The JSON library compares numbers by value, so 1 equals 1.0; the stored number type needs its
  // own check.
  EXPECT_TRUE(payload["rgba"][0].is_number_unsigned());
}

}  // namespace
}  // namespace pellanova::testing

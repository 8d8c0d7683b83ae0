// Browser keys to scan codes, the --web address and the JSON the page reads.
#include <gtest/gtest.h>

#include "console/web/web_keys.h"
#include "console/web/web_server.h"

namespace pc::console::web {
namespace {

struct KeyCase {
  const char* name;
  const char* code;
  bool down;
  bool ctrl;
  std::vector<uint8_t> expected;
};

class BrowserKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(BrowserKeys, SendTheKeyboardsBytes) {
  const KeyCase& c = GetParam();
  auto codes = BrowserKeyScanCodes(c.code, c.down, c.ctrl);
  ASSERT_TRUE(codes.has_value());
  EXPECT_EQ(*codes, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrowserKeys,
    ::testing::Values(KeyCase{"LetterDown", "KeyA", true, false, {0x1E}},
                      KeyCase{"LetterUp", "KeyA", false, false, {0x9E}},
                      KeyCase{"LeftShift", "ShiftLeft", true, false, {0x2A}},
                      KeyCase{"RightShift", "ShiftRight", true, false, {0x36}},
                      KeyCase{"RightShiftUp", "ShiftRight", false, false, {0xB6}},
                      KeyCase{"LeftCtrl", "ControlLeft", true, false, {0x1D}},
                      KeyCase{"RightCtrl", "ControlRight", true, false, {0xE0, 0x1D}},
                      KeyCase{"RightAltUp", "AltRight", false, false, {0xE0, 0xB8}},
                      KeyCase{"GreyUp", "ArrowUp", true, false, {0xE0, 0x48}},
                      KeyCase{"KeypadUp", "Numpad8", true, false, {0x48}},
                      KeyCase{"KeypadEnter", "NumpadEnter", true, false, {0xE0, 0x1C}},
                      KeyCase{"F12", "F12", true, false, {0x58}},
                      KeyCase{"Pause", "Pause", true, false, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
                      KeyCase{"PauseUpSendsNothing", "Pause", false, false, {}},
                      KeyCase{"CtrlBreak", "Pause", true, true, {0xE0, 0x46, 0xE0, 0xC6}},
                      KeyCase{"PrintScreen", "PrintScreen", true, false, {0xE0, 0x2A, 0xE0, 0x37}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BrowserKeys, KeysThePcLacksSendNothing) {
  EXPECT_FALSE(BrowserKeyScanCodes("MetaLeft", true, false));
  EXPECT_FALSE(BrowserKeyScanCodes("", true, false));
}

struct AddressCase {
  const char* name;
  const char* text;
  bool good;
  const char* host;
  uint16_t port;
};

class WebAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(WebAddresses, ParseAsTheUserMeansThem) {
  const AddressCase& c = GetParam();
  auto a = ParseWebAddress(c.text);
  ASSERT_EQ(a.has_value(), c.good) << c.text;
  if (!a) return;
  EXPECT_EQ(a->host, c.host);
  EXPECT_EQ(a->port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebAddresses,
    ::testing::Values(AddressCase{"PortAlone", "8080", true, "127.0.0.1", 8080},
                      AddressCase{"AnyAddress", "0.0.0.0:80", true, "0.0.0.0", 80},
                      AddressCase{"BracketedIpv6", "[::1]:8080", true, "::1", 8080},
                      AddressCase{"NameAndFreePort", "localhost:0", true, "localhost", 0},
                      AddressCase{"PortTooLarge", "65536", false, "", 0},
                      AddressCase{"PortNotANumber", "80a", false, "", 0},
                      AddressCase{"EmptyHost", ":80", false, "", 0},
                      AddressCase{"EmptyPort", "host:", false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonString, EscapesWhatJsonNeeds) {
  EXPECT_EQ(JsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
  EXPECT_EQ(JsonString("═"), "\"═\"");
}

}  // namespace
}  // namespace pc::console::web

namespace pc::console::web {
namespace {

class NoInput : public WebInput {
 public:
  void Key(std::string_view, bool) override {}
  void Paste(std::string_view) override {}
  void Reboot() override {}
  void Mouse(int, int, int) override {}
  void ControlLost() override {}
  Picture Current() override { return {}; }
  int64_t DisplayFrame() override { return 0; }
};

// On every address, the server names the machine's own, each with the token.
TEST(WebServerUrls, AnyAddressPrintsTheMachinesOwnWithTheirToken) {
  NoInput input;
  WebServer server(WebAddress{"0.0.0.0", 0}, input);
  const auto& urls = server.Urls();
  ASSERT_FALSE(urls.empty());
  bool loopback = false;
  for (const std::string& url : urls) {
    EXPECT_EQ(url.find("0.0.0.0"), std::string::npos) << url;
    EXPECT_NE(url.find("/?token="), std::string::npos) << url;
    loopback = loopback || url.starts_with("http://127.0.0.1:");
  }
  EXPECT_TRUE(loopback);
  EXPECT_EQ(server.Url(), urls.front());
}

}  // namespace
}  // namespace pc::console::web

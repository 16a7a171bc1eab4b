/*
 * Checks ParseMqttUrl against a table of accepted and rejected texts, one expectation per case,
 * with the text streamed into the failure message so a broken case names itself.
 */
#include "mqtt/MqttUrl.h"

#include <gtest/gtest.h>

TEST(MqttUrl, ParsesWhatTheSettingsAccept) {
  struct Case {
    std::string text;
    std::optional<TMqttUrl> expected;
  };
  // Accepted cases cover both default ports, an explicit port up to 65535, a trailing slash and
  // bracketed IPv6; rejected ones cover scheme and its case, empty host, port range and syntax,
  // paths, user information and brackets.
  const Case cases[] = {
      {"mqtt://broker.lan", TMqttUrl{"broker.lan", 1883, false}},
      {"mqtts://broker.lan", TMqttUrl{"broker.lan", 8883, true}},
      {"mqtt://127.0.0.1:1884", TMqttUrl{"127.0.0.1", 1884, false}},
      {"mqtts://my_host-1:65535/", TMqttUrl{"my_host-1", 65535, true}},
      {"mqtt://[::1]", TMqttUrl{"::1", 1883, false}},
      {"mqtts://[fe80::1]:9000", TMqttUrl{"fe80::1", 9000, true}},
      {"", std::nullopt},
      {"broker.lan:1883", std::nullopt},
      {"http://broker.lan", std::nullopt},
      {"MQTT://broker.lan", std::nullopt},
      {"mqtt://", std::nullopt},
      {"mqtt://:1883", std::nullopt},
      {"mqtt://broker.lan:", std::nullopt},
      {"mqtt://broker.lan:0", std::nullopt},
      {"mqtt://broker.lan:65536", std::nullopt},
      {"mqtt://broker.lan:18x3", std::nullopt},
      {"mqtt://broker.lan/topic", std::nullopt},
      {"mqtt://user:pw@broker.lan", std::nullopt},
      {"mqtt://bro ker", std::nullopt},
      {"mqtt://[::1", std::nullopt},
      {"mqtt://[broker]", std::nullopt},
      {"mqtt://[::1]x", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseMqttUrl(c.text), c.expected) << c.text;
}

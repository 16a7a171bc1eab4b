#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How a secret (password, token, token secret) appears in debug texts and
// log lines: never in clear. Empty stays empty, so a text still shows
// whether the secret is set. Otherwise "***", preceded by the first
// visiblePrefix characters when the secret has at least 12 characters and
// three times as many as it shows, so a token can be told apart from another
// without being given away.
std::string MaskSecret(std::string_view secret, std::size_t visiblePrefix = 0);

#pragma once

// The order of the list view's column sort: a key per text, compared element by element, with the
// plain bytes deciding between texts whose keys are equal, so the order is total.
//
// The key folds case (ASCII and full-width letters), full-width ASCII to ASCII, half-width katakana to
// full-width and katakana to hiragana; skips symbols, punctuation, blanks and control characters; and
// reads each run of digits as one number (leading zeros dropped), so "a2" sorts before "a10".
// Numbers sort before letters. Bytes that are not UTF-8 count one each, after every character.
//
// Pure; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace Control {

// Each element of the key is written as three bytes, most significant first, so that the keys
// compare as plain byte strings.
using ListOrderKey = std::string;

// Replaces `key` with the key of `text`; keeps its storage.
void makeListOrderKey(std::string_view text, ListOrderKey& key);
// -1, 0 or 1 by the keys, then by the bytes.
int compareListOrder(const ListOrderKey& keyA, std::string_view a, const ListOrderKey& keyB,
                     std::string_view b);
// The same for two texts, making their keys on the way.
int compareListOrder(std::string_view a, std::string_view b);

} // namespace Control

#pragma once

// The blend modes an object is drawn with, and the option list of every "合成モード" item that picks
// one. 0 draws normally; 1 to 12 blend with the frame; 20 to 23 are alpha modes that only scripts
// reach, and only drawing into a buffer honours them.
//
// Threads: the list is built on first use (under a static's guard) and only read afterwards.

#include "effect/item/EffectItem.h"

#include <memory>

namespace Effect {

// 0 "通常" to 12 "差分".
const std::shared_ptr<EffectItemSelect::SharedList>& getBlendModeList();

} // namespace Effect

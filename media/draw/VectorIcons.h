#pragma once

// The program's built-in vector icons: constant tables, drawn with RenderTarget::drawIcon scaled to a
// control's rectangle. Controls hold a pointer to one of them (or null for none).

#include "media/draw/RenderTarget.h"

namespace Media {

extern const VectorIcon IconSpinPlus;
extern const VectorIcon IconSpinMinus;
extern const VectorIcon IconClose;
extern const VectorIcon IconGrid;
extern const VectorIcon IconTriangleUp;
extern const VectorIcon IconTriangleLeft;
extern const VectorIcon IconTriangleRight;
extern const VectorIcon IconTriangleDown;
extern const VectorIcon IconBarRight;
extern const VectorIcon IconLeftBar;
extern const VectorIcon IconStop;
extern const VectorIcon IconToEnd;
extern const VectorIcon IconToStart;
extern const VectorIcon IconForward;
extern const VectorIcon IconBackward;
extern const VectorIcon IconPause;
extern const VectorIcon IconChevronRight;
extern const VectorIcon IconChevronDown;
extern const VectorIcon IconDot;
extern const VectorIcon IconPlus;
extern const VectorIcon IconMinus;
extern const VectorIcon IconArrowLeft;
extern const VectorIcon IconArrowRight;
extern const VectorIcon IconArrowUp;
extern const VectorIcon IconFolder;
extern const VectorIcon IconList;
extern const VectorIcon IconBookmark;

} // namespace Media

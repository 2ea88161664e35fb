/*
 * Holds the shapes of the built-in icons as constant tables and ties them together into the
 * exported icon objects. Each icon combines up to three parts, given in a fixed order: a triangle,
 * filled rectangles and stroked lines; a part it lacks is null or empty. Coordinates run from 0 to
 * 1 across the icon's rectangle with y growing downwards, so one table serves every size. The
 * tables have static storage because the icons refer to them for the whole run.
 */
#include "media/draw/VectorIcons.h"

namespace Media {
namespace {

// Point lists, in unit coordinates; line widths are fractions of the icon's height.
constexpr IconLine kSpinPlus[] = {{0.6f, 0.32f, 0.6f, 0.68f, 0.15f}, {0.28f, 0.5f, 0.92f, 0.5f, 0.15f}};
// Not centred: the stroke's middle lies at x = 0.425, while the plus above crosses at 0.6.
constexpr IconLine kSpinMinus[] = {{0.15f, 0.5f, 0.7f, 0.5f, 0.15f}};
// Two diagonals that cross at the centre; the fields are start x, start y, end x, end y and width.
constexpr IconLine kClose[] = {{0.3f, 0.3f, 0.7f, 0.7f, 0.15f}, {0.3f, 0.7f, 0.7f, 0.3f, 0.15f}};
// Left, top, right, bottom: four squares of side 0.3 with a gap of 0.1. In a 100 pixel icon they
// span 15 to 45 and 55 to 85.
constexpr RectF kGrid[] = {{0.15f, 0.15f, 0.45f, 0.45f},
                           {0.55f, 0.55f, 0.85f, 0.85f},
                           {0.15f, 0.55f, 0.45f, 0.85f},
                           {0.55f, 0.15f, 0.85f, 0.45f}};
// The tip has the smaller y, 0.25, and the base lies at 0.7. Each triangle table must hold exactly
// three points.
constexpr Point2F kTriangleUp[] = {{0.2f, 0.7f}, {0.8f, 0.7f}, {0.5f, 0.25f}};
constexpr Point2F kTriangleLeft[] = {{0.7f, 0.2f}, {0.7f, 0.8f}, {0.25f, 0.5f}};
constexpr Point2F kTriangleRight[] = {{0.3f, 0.2f}, {0.3f, 0.8f}, {0.75f, 0.5f}};
constexpr Point2F kTriangleDown[] = {{0.2f, 0.3f}, {0.8f, 0.3f}, {0.5f, 0.75f}};
constexpr Point2F kBarRightTriangle[] = {{0.4f, 0.2f}, {0.4f, 0.8f}, {0.8f, 0.5f}};
constexpr RectF kBarRightBar[] = {{0.2f, 0.2f, 0.3f, 0.8f}};
constexpr Point2F kLeftBarTriangle[] = {{0.6f, 0.2f}, {0.6f, 0.8f}, {0.2f, 0.5f}};
constexpr RectF kLeftBarBar[] = {{0.7f, 0.2f, 0.8f, 0.8f}};
constexpr RectF kStop[] = {{0.25f, 0.25f, 0.75f, 0.75f}};
// The shaft of the matching lines runs on to x = 0.5, past the triangle's base at 0.45, so no seam
// shows between the two. The second line is the stop the arrow points at.
constexpr Point2F kToEndTriangle[] = {{0.75f, 0.5f}, {0.45f, 0.2f}, {0.45f, 0.8f}};
constexpr IconLine kToEndLines[] = {{0.18f, 0.5f, 0.5f, 0.5f, 0.1f}, {0.78f, 0.22f, 0.78f, 0.78f, 0.1f}};
constexpr Point2F kToStartTriangle[] = {{0.25f, 0.5f}, {0.55f, 0.2f}, {0.55f, 0.8f}};
constexpr IconLine kToStartLines[] = {{0.5f, 0.5f, 0.82f, 0.5f, 0.1f}, {0.22f, 0.22f, 0.22f, 0.78f, 0.1f}};
// Two chevrons, the second the first one moved right by 0.25. The backward icon mirrors them.
constexpr IconLine kForward[] = {{0.25f, 0.25f, 0.5f, 0.5f, 0.1f},
                                 {0.5f, 0.5f, 0.25f, 0.75f, 0.1f},
                                 {0.5f, 0.25f, 0.75f, 0.5f, 0.1f},
                                 {0.75f, 0.5f, 0.5f, 0.75f, 0.1f}};
constexpr IconLine kBackward[] = {{0.5f, 0.25f, 0.25f, 0.5f, 0.1f},
                                  {0.25f, 0.5f, 0.5f, 0.75f, 0.1f},
                                  {0.75f, 0.25f, 0.5f, 0.5f, 0.1f},
                                  {0.5f, 0.5f, 0.75f, 0.75f, 0.1f}};
constexpr IconLine kPause[] = {{0.35f, 0.28f, 0.35f, 0.72f, 0.1f}, {0.65f, 0.28f, 0.65f, 0.72f, 0.1f}};
// Both strokes share the point (0.6, 0.5), so the corner closes.
constexpr IconLine kChevronRight[] = {{0.4f, 0.3f, 0.6f, 0.5f, 0.1f}, {0.6f, 0.5f, 0.4f, 0.7f, 0.1f}};
constexpr IconLine kChevronDown[] = {{0.3f, 0.4f, 0.5f, 0.6f, 0.1f}, {0.5f, 0.6f, 0.7f, 0.4f, 0.1f}};
// A line of no length: its width alone gives the mark its size, 11 pixels in an icon 20 pixels
// high.
constexpr IconLine kDot[] = {{0.5f, 0.5f, 0.5f, 0.5f, 0.55f}};
constexpr IconLine kPlus[] = {{0.5f, 0.28f, 0.5f, 0.72f, 0.1f}, {0.28f, 0.5f, 0.72f, 0.5f, 0.1f}};
constexpr IconLine kMinus[] = {{0.28f, 0.5f, 0.72f, 0.5f, 0.1f}};
// The shaft and both head strokes start at the tip (0.25, 0.5); the head reaches back 0.2 and out
// 0.2 on each side.
constexpr IconLine kArrowLeft[] = {
    {0.25f, 0.5f, 0.75f, 0.5f, 0.1f}, {0.25f, 0.5f, 0.45f, 0.3f, 0.1f}, {0.25f, 0.5f, 0.45f, 0.7f, 0.1f}};
constexpr IconLine kArrowRight[] = {
    {0.25f, 0.5f, 0.75f, 0.5f, 0.1f}, {0.75f, 0.5f, 0.55f, 0.3f, 0.1f}, {0.75f, 0.5f, 0.55f, 0.7f, 0.1f}};
constexpr IconLine kArrowUp[] = {
    {0.5f, 0.25f, 0.5f, 0.75f, 0.1f}, {0.5f, 0.25f, 0.3f, 0.45f, 0.1f}, {0.5f, 0.25f, 0.7f, 0.45f, 0.1f}};
// The tab's first edge ends at 0.3 while the next starts at 0.28: drawn as listed.
constexpr IconLine kFolder[] = {{0.18f, 0.28f, 0.4f, 0.3f, 0.1f},   {0.4f, 0.28f, 0.5f, 0.38f, 0.1f},
                                {0.5f, 0.38f, 0.82f, 0.38f, 0.1f},  {0.82f, 0.38f, 0.82f, 0.72f, 0.1f},
                                {0.18f, 0.72f, 0.82f, 0.72f, 0.1f}, {0.18f, 0.28f, 0.18f, 0.72f, 0.1f}};
// A ribbon with a notch at its foot.
constexpr IconLine kBookmark[] = {{0.3f, 0.2f, 0.7f, 0.2f, 0.1f},
                                  {0.3f, 0.2f, 0.3f, 0.8f, 0.1f},
                                  {0.7f, 0.2f, 0.7f, 0.8f, 0.1f},
                                  {0.3f, 0.8f, 0.5f, 0.62f, 0.1f},
                                  {0.5f, 0.62f, 0.7f, 0.8f, 0.1f}};
// Three rows at y = 0.2, 0.5 and 0.8. The last three entries are lines of no length that act as
// bullets, thicker than the row strokes.
constexpr IconLine kList[] = {{0.4f, 0.2f, 0.8f, 0.2f, 0.1f},   {0.4f, 0.5f, 0.8f, 0.5f, 0.1f},
                              {0.4f, 0.8f, 0.8f, 0.8f, 0.1f},   {0.2f, 0.2f, 0.2f, 0.2f, 0.175f},
                              {0.2f, 0.5f, 0.2f, 0.5f, 0.175f}, {0.2f, 0.8f, 0.2f, 0.8f, 0.175f}};

} // namespace

// A constant at namespace scope is private to its source file unless declared extern before; the
// included header does that, so it must stay included for other files to link to these.
const VectorIcon IconSpinPlus{nullptr, {}, kSpinPlus};
const VectorIcon IconSpinMinus{nullptr, {}, kSpinMinus};
const VectorIcon IconClose{nullptr, {}, kClose};
const VectorIcon IconGrid{nullptr, kGrid, {}};
const VectorIcon IconTriangleUp{kTriangleUp, {}, {}};
const VectorIcon IconTriangleLeft{kTriangleLeft, {}, {}};
const VectorIcon IconTriangleRight{kTriangleRight, {}, {}};
const VectorIcon IconTriangleDown{kTriangleDown, {}, {}};
const VectorIcon IconBarRight{kBarRightTriangle, kBarRightBar, {}};
const VectorIcon IconLeftBar{kLeftBarTriangle, kLeftBarBar, {}};
const VectorIcon IconStop{nullptr, kStop, {}};
const VectorIcon IconToEnd{kToEndTriangle, {}, kToEndLines};
const VectorIcon IconToStart{kToStartTriangle, {}, kToStartLines};
const VectorIcon IconForward{nullptr, {}, kForward};
const VectorIcon IconBackward{nullptr, {}, kBackward};
const VectorIcon IconPause{nullptr, {}, kPause};
const VectorIcon IconChevronRight{nullptr, {}, kChevronRight};
const VectorIcon IconChevronDown{nullptr, {}, kChevronDown};
const VectorIcon IconDot{nullptr, {}, kDot};
const VectorIcon IconPlus{nullptr, {}, kPlus};
const VectorIcon IconMinus{nullptr, {}, kMinus};
const VectorIcon IconArrowLeft{nullptr, {}, kArrowLeft};
const VectorIcon IconArrowRight{nullptr, {}, kArrowRight};
const VectorIcon IconArrowUp{nullptr, {}, kArrowUp};
const VectorIcon IconFolder{nullptr, {}, kFolder};
const VectorIcon IconList{nullptr, {}, kList};
const VectorIcon IconBookmark{nullptr, {}, kBookmark};

} // namespace Media

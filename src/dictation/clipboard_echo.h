#pragma once
// A clipboard manager that keeps its own copy of every new clipboard may take
// the clipboard over from the text a paste wrote and serve that text itself.
// That is our text echoed, not the user's next clipboard: the user's contents
// still come back over it.
#include <string_view>

#include "dictation/clipboard_work.h"

namespace vornask {

// Whether the clipboard's owner serves `written`, the very bytes, and
// nothing else: each target it offers is a form of that text or carries no
// content (the selection protocol's own, a manager's mark), and it did not
// change owner again while it was looked at. An owner that has not said what
// it holds within half a second counts as holding something else.
bool clipboard_echoes(ClipboardWork::Turn& turn, std::string_view written);

}  // namespace vornask

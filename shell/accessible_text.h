// Names for screen readers made from what a control shows.
#pragma once

#include <QString>

namespace vorn {

// A control's text as it is seen and said: the Alt key's marker dropped ("&Start" -> "Start",
// "关于Vorn(&A)..." -> "关于Vorn(A)..."), a doubled "&&" read as one "&".
QString WithoutMnemonic(const QString& text);

}  // namespace vorn

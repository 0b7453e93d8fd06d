// The stand-in service's addresses and HTML pages. Every page is UTF-8 and escapes all text
// it prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devservice/service_data.h"

namespace vorn::devservice {

inline constexpr char kSignInPath[] = "/EntryManagerAccount/LogOn";
inline constexpr char kSignInAddress[] = "/EntryManagerAccount/LogOn?version=20220418";
inline constexpr char kHomePath[] = "/Home/Index";
inline constexpr char kTemplateStepPath[] = "/EntryManagerMainSV/GetAuthorityPlateListStrVm";
inline constexpr char kPlateListPath[] = "/EntryManagerMainSV/GetAuthorityPlateListStr";

std::string HtmlEscape(std::string_view text);

// The sign-in form; `error` (may be empty) is shown above it, `userName` refills its field.
std::string SignInPage(const std::string& error, const std::string& userName);
std::string HomePage(const std::string& userName);
std::string TemplateStepPage();

// The list page: a "DivText" element holding a header row of th cells, then one row of six
// bare td cells per template: number, name, key text, default flag, code, value.
std::string PlateListPage(const std::vector<const TemplateRecord*>& templates);

std::string MessagePage(const std::string& title, const std::string& text);

}  // namespace vorn::devservice

// What a completed page is to the portal window, decided from its address.
#pragma once

#include <QUrl>

namespace vorn {

enum class PageKind {
    Foreign,    // not a page of the service: go to the sign-in page
    ListStep,   // the service's template step: request the list with the token
    Ordinary,   // any other service page: remembered as the page to return to
    ListPage,   // the template list: hand it to the workbench
};

inline constexpr char kSignInPath[] = "/EntryManagerAccount/LogOn?version=20220418";
inline constexpr char kListRequestPath[] = "/EntryManagerMainSV/GetAuthorityPlateListStr?cmd=";
inline constexpr char kListStepMarker[] = "GetAuthorityPlateListStrVm";
inline constexpr char kListPageMarker[] = "GetAuthorityPlateListStr";

// True when `page` has the service's origin (scheme, host and port) and its path lies under
// the service's base path. Text elsewhere in the address (query, fragment) counts for nothing.
bool IsServicePage(const QUrl& page, const QUrl& serviceBase);

// Service pages are told apart by markers once the origin has passed, each searched in the whole
// address (path, query and fragment). The list-step marker contains the list-page marker, so it
// is tested first.
PageKind ClassifyAddress(const QUrl& page, const QUrl& serviceBase);

}  // namespace vorn

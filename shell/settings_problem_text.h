// Why vorn.ini could not be used, in the interface language, for the message at start-up.
// The loader's English detail goes to standard error for logs; this is what the user reads.
#pragma once

#include <QString>

#include "settings/provisioning.h"

namespace vorn {

QString SettingsProblemText(const ProvisioningProblem& problem);

}  // namespace vorn

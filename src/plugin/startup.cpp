#include "plugin/startup.h"

#include "plugin/i18n/detection/detection.h"
#include "plugin/models/catalogue.h"

namespace kelvane::plugin {

void Startup() {
  i18n::detection::InstallTranslations("");
  models::BuildCatalogue();
}

}  // namespace kelvane::plugin

/*
 * Ties each quoted property name to a getter and setter pair of TStyleDescription. The constructor
 * only passes the owner on, so a new description has empty strings and a false MobilePlatform, the
 * same value the table gives as that property's last argument.
 */
#include "styles/StyleDescription.h"

namespace tvx {

// clang-format off
TVX_BEGIN_CLASS(TStyleDescription, TTreeObject)
  .Str("Author", &TStyleDescription::Author, &TStyleDescription::SetAuthor)
  .Str("AuthorEMail", &TStyleDescription::AuthorEMail, &TStyleDescription::SetAuthorEMail)
  .Str("AuthorURL", &TStyleDescription::AuthorURL, &TStyleDescription::SetAuthorURL)
  .Bool("MobilePlatform", &TStyleDescription::MobilePlatform,
      &TStyleDescription::SetMobilePlatform, false)
  .Str("PlatformTarget", &TStyleDescription::PlatformTarget,
      &TStyleDescription::SetPlatformTarget)
  .Str("Title", &TStyleDescription::Title, &TStyleDescription::SetTitle)
  .Str("Version", &TStyleDescription::Version, &TStyleDescription::SetVersion);
TVX_END_CLASS;
// clang-format on

TStyleDescription::TStyleDescription(TComponent* owner) : TTreeObject(owner) {}

} // namespace tvx

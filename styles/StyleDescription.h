// TStyleDescription: the first entry of the framework's default styles, naming the style (its
// Title is what a style book's collections are matched against) and where it belongs.
#pragma once

#include "ui/Controls.h"

#include <string>

namespace tvx {

class TStyleDescription : public TTreeObject {
  TVX_DECLARE_CLASS(TStyleDescription)
public:
  explicit TStyleDescription(TComponent* owner);

  const std::string& Author() const { return author_; }
  void SetAuthor(const std::string& v) { author_ = v; }
  const std::string& AuthorEMail() const { return authorEMail_; }
  void SetAuthorEMail(const std::string& v) { authorEMail_ = v; }
  const std::string& AuthorURL() const { return authorUrl_; }
  void SetAuthorURL(const std::string& v) { authorUrl_ = v; }
  bool MobilePlatform() const { return mobilePlatform_; }
  void SetMobilePlatform(bool v) { mobilePlatform_ = v; }
  const std::string& PlatformTarget() const { return platformTarget_; }
  void SetPlatformTarget(const std::string& v) { platformTarget_ = v; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& v) { title_ = v; }
  const std::string& Version() const { return version_; }
  void SetVersion(const std::string& v) { version_ = v; }

private:
  std::string author_, authorEMail_, authorUrl_, platformTarget_, title_, version_;
  bool mobilePlatform_ = false;
};

} // namespace tvx

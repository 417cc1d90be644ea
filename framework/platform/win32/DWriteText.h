// One line of text laid out with DirectWrite. The framework counts characters in code points;
// DirectWrite counts UTF-16 code units, so the layout keeps the map between the two.
#pragma once

#include "Win32Platform.h"

#include <functional>
#include <vector>

namespace tvx::platform::win32 {

class DWriteTextLayout : public TextLayout {
public:
  explicit DWriteTextLayout(IDWriteFactory* factory);
  // The factory is asked for when the text is first laid out, not before: a window whose
  // first frame draws no text makes no DirectWrite factory for it.
  explicit DWriteTextLayout(std::function<IDWriteFactory*()> factory);

  void SetText(const std::string& utf8) override;
  void SetFont(const FontDesc& font) override;
  float Width() override;
  float Height() override;
  float CaretX(int index) override;
  int HitTest(float x) override;
  std::vector<bool> WordBoundaries() override;

  // The laid-out text, made on first use; nullptr when DirectWrite is missing or fails.
  IDWriteTextLayout* Layout();
  // Number of characters (code points).
  int Length() const { return static_cast<int>(unitOf_.size()) - 1; }

private:
  // Caret positions of every character boundary summed from the cluster widths: the answer
  // where the system's hit testing is unavailable (left-to-right text).
  const std::vector<float>& ClusterCarets();
  // The code point that starts at UTF-16 position unit.
  char32_t CodePointAt(uint32_t unit) const;

  IDWriteFactory* factory_ = nullptr;
  std::function<IDWriteFactory*()> getFactory_; // until factory_ is known
  std::wstring text_;
  std::vector<uint32_t> unitOf_{0}; // UTF-16 position of each character boundary
  FontDesc font_;
  ComPtr<IDWriteTextFormat> format_;
  ComPtr<IDWriteTextLayout> layout_;
  std::vector<float> carets_;
  bool hitTestMissing_ = false;
};

} // namespace tvx::platform::win32

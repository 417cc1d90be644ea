// One line of text laid out with DirectWrite. The framework counts characters in code points;
// DirectWrite counts UTF-16 code units, so the layout keeps the map between the two.
#pragma once

#include "Win32Platform.h"

#include "Uniscribe.h"

#include <functional>
#include <vector>

namespace tvx::platform::win32 {

// Makes the DirectWrite layout of every text layout alive that has not made it yet, which makes
// the factory, reads the system's font collection and opens the fonts they name. A layout makes
// it by itself when first asked something only the font answers (its line height, or any
// measure of a text that is not empty); the backend calls this once its first frame is on the
// screen and no message waits, so that the first key and the focus do not pay for the fonts
// either.
void PrepareTextLayouts();

// How many of the text layouts alive have made their DirectWrite layout.
int RealizedTextLayoutCount();

// An empty text is measured without DirectWrite (width 0, the caret at 0, one word boundary):
// a window whose first frame draws no text reads no font collection and opens no font before
// it.
class DWriteTextLayout : public TextLayout {
public:
  explicit DWriteTextLayout(IDWriteFactory* factory);
  // The factory is asked for when the text is first laid out, not before: a window whose
  // first frame draws no text makes no DirectWrite factory for it.
  explicit DWriteTextLayout(std::function<IDWriteFactory*()> factory);
  ~DWriteTextLayout() override;
  DWriteTextLayout(const DWriteTextLayout&) = delete;
  DWriteTextLayout& operator=(const DWriteTextLayout&) = delete;

  void SetText(const std::string& utf8) override;
  void SetFont(const FontDesc& font) override;
  float Width() override;
  float Height() override;
  float CaretX(int index) override;
  int HitTest(float x) override;
  std::vector<bool> WordBoundaries() override;
  std::vector<CursorPosition> CursorPositions() override;
  int MoveVisually(int index, int direction) override;
  CaretPlaces Carets(int index) override;
  std::pair<float, float> CharacterExtent(int index) override;

  // The laid-out text, made on first use; nullptr when DirectWrite is missing or fails.
  IDWriteTextLayout* Layout();
  // True once the DirectWrite layout exists (the text format and its font with it).
  bool Realized() const { return layout_ != nullptr; }
  // Number of characters (code points).
  int Length() const { return static_cast<int>(unitOf_.size()) - 1; }

private:
  // The edges of every character from the cluster widths, the runs put in visual order by
  // Uniscribe (ScriptItemize's bidi levels, ScriptLayout): the answer where the system's hit
  // testing is unavailable (Wine's DirectWrite has none).
  struct CharEdges {
    std::vector<float> Lead, Trail; // x of each character's leading and trailing edge
    std::vector<unsigned char> Level;
  };
  const CharEdges& ClusterEdges();
  // x of the boundary before character index from those edges.
  float FallbackCaretX(int index);
  // The code point that starts at UTF-16 position unit.
  char32_t CodePointAt(uint32_t unit) const;
  // Uniscribe's logical attributes of every UTF-16 unit (ScriptItemize, then ScriptBreak item
  // by item); false where Uniscribe fails.
  bool LogAttrs(std::vector<SCRIPT_LOGATTR>& attrs) const;
  // The x of the leading or trailing edge of the character at `index`, with its bidi level.
  bool Edge(int index, bool trailing, float& x, unsigned& level);

  IDWriteFactory* factory_ = nullptr;
  std::function<IDWriteFactory*()> getFactory_; // until factory_ is known
  std::wstring text_;
  std::vector<uint32_t> unitOf_{0}; // UTF-16 position of each character boundary
  FontDesc font_;
  ComPtr<IDWriteTextFormat> format_;
  ComPtr<IDWriteTextLayout> layout_;
  CharEdges edges_;
  bool edgesMade_ = false;
  bool hitTestMissing_ = false;
  bool rtl_ = false; // the line runs right to left (its first strong character's direction)
};

} // namespace tvx::platform::win32

// One line of text laid out with DirectWrite. The framework counts characters in code points;
// DirectWrite counts UTF-16 code units, so the layout keeps the map between the two.
#pragma once

#include "Win32Platform.h"

#include "Uniscribe.h"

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
  std::vector<CursorPosition> CursorPositions() override;
  int MoveVisually(int index, int direction) override;
  CaretPlaces Carets(int index) override;
  std::pair<float, float> CharacterExtent(int index) override;

  // The laid-out text, made on first use; nullptr when DirectWrite is missing or fails.
  IDWriteTextLayout* Layout();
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

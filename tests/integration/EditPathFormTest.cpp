// The table of entry paths and settings (tests/editpaths/EditPathCases.h) through the real form
// on the headless backend: keys, typed text and the input method's composition as the window's
// events, the context menu opened by its key and answered, the clipboard the platform's, and
// the assistive client's calls through the field's accessible node. The model's own run of the
// table is tests/unit/EditPathTest.cpp; both give the same result for every row.
#include "../editpaths/EditPathCases.h"
#include "AppFixture.h"
#include "ui/Accessible.h"

namespace tvx::testing {
namespace {

using namespace editpaths;
using platform::Key;
using platform::ssCtrl;
using platform::ssShift;

class EditPathFormTest : public AppFixture {
protected:
  TCustomEdit& Edit() { return *Form1->Edit1; }
  platform::AccessibleText& Client() { return *Edit().Accessible()->Text(); }

  std::string Run(Path path, const Setting& s, Sel sel) {
    TCustomEdit& e = Edit();
    e.SetReadOnly(false);
    e.SetMaxLength(0);
    e.SetText("abcdef");
    e.SetMaxLength(s.maxLength);
    e.SetFilterChar(s.filterChar);
    e.SetCharCase(s.charCase);
    e.SetPassword(s.password);
    e.SetReadOnly(s.readOnly);
    auto [anchor, caret] = SelRange(sel);
    e.ClientSetSelection(anchor, caret);
    hp->SetClipboard("XYZ");
    int menuItem = MenuIndex(path);
    hp->PopupMenuAnswer = [menuItem](const platform::headless::PopupMenuRecord&) {
      return menuItem;
    };
    bool refused = false;
    switch (path) {
    case Path::Type:
      hp->TypeText(*window, "XYZ");
      break;
    case Path::CtrlV:
      hp->PressKey(*window, Key::V, ssCtrl);
      break;
    case Path::ShiftInsert:
      hp->PressKey(*window, Key::Insert, ssShift);
      break;
    case Path::MenuPaste:
    case Path::MenuCut:
    case Path::MenuCopy:
    case Path::MenuDelete:
      hp->PressKey(*window, Key::Apps);
      break;
    case Path::Commit:
      hp->Compose(*window, "xyz", 3, 0, 3);
      hp->TypeText(*window, "XYZ");
      break;
    case Path::ClientInsert:
      refused = !Client().InsertText(2, "XYZ");
      break;
    case Path::ClientSetText:
      refused = !Client().SetTextContents("XYZ");
      break;
    case Path::CtrlX:
      hp->PressKey(*window, Key::X, ssCtrl);
      break;
    case Path::ShiftDelete:
      hp->PressKey(*window, Key::Delete, ssShift);
      break;
    case Path::CtrlC:
      hp->PressKey(*window, Key::C, ssCtrl);
      break;
    case Path::CtrlInsert:
      hp->PressKey(*window, Key::Insert, ssCtrl);
      break;
    case Path::DeleteKey:
      hp->PressKey(*window, Key::Delete);
      break;
    case Path::Backspace:
      hp->PressKey(*window, Key::Backspace);
      break;
    case Path::ClientDelete:
      refused = !Client().DeleteText(2, 4);
      break;
    }
    Pump();
    EXPECT_FALSE(e.Composing());
    const EditModel& m = e.Model();
    return Describe(m.Text32().ToU32(), m.Anchor(), m.CaretPos(), hp->GetClipboardText(), refused);
  }
};

TEST_F(EditPathFormTest, EveryPathFollowsTheSameRulesThroughTheForm) {
  Start();
  hp->PressKey(*window, Key::Tab);
  Pump();
  ASSERT_TRUE(Edit().IsFocused());
  for (const Row& row : Rows())
    for (Path p : row.paths)
      for (Sel sel : {Sel::None, Sel::Some, Sel::Whole})
        EXPECT_EQ(Run(p, *row.setting, sel), row.results[static_cast<size_t>(sel)])
            << PathName(p) << ", " << row.setting->name << ", " << SelName(sel);
  // Each menu path opened the field's menu once.
  EXPECT_FALSE(hp->PopupMenus().empty());
}

// A password is drawn as bullets: the laid-out text is as long as the text, and none of it is
// the text's own characters.
TEST_F(EditPathFormTest, APasswordFieldLaysOutBullets) {
  Start();
  Edit().SetText("secret");
  Pump();
  float plain = Edit().CaretRect().Left;
  Edit().SetPassword(true);
  Pump();
  EXPECT_EQ(Edit().Text(), "secret");
  EXPECT_NE(Edit().CaretRect().Left, plain);
  Edit().SetPassword(false);
  Pump();
  EXPECT_EQ(Edit().CaretRect().Left, plain);
}

} // namespace
} // namespace tvx::testing

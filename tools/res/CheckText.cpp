#include "CheckText.h"

#include "rtl/Names.h"
#include "streams/TextForm.h"
#include "streams/Writer.h"
#include "styles/StyleBook.h"

#include <cstdint>
#include <vector>

namespace tvx::restool {

namespace {

// The writer of the check's output: everything as usual but the kept container bytes of style
// book items, which are shown as the objects loaded from them instead of a block of hex digits.
class CheckWriter : public TWriter {
public:
  using TWriter::TWriter;
  void DefineBinaryProperty(std::string_view name, BinaryReadProc read, BinaryWriteProc write,
                            bool hasData) override {
    if (SameText(name, "ResourcesBin")) return;
    TWriter::DefineBinaryProperty(name, std::move(read), std::move(write), hasData);
  }
};

std::string Comment(const std::string& text) {
  return "# " + text + "\n";
}

} // namespace

std::string ObjectsAsText(TComponent& root) {
  std::vector<uint8_t> bytes;
  CheckWriter writer(bytes);
  writer.WriteRootComponent(&root);
  return BinaryToText(bytes);
}

std::string StyleRootsAsText(const TTreeObject& style, const std::string& heading) {
  std::string out;
  const int count = style.ChildrenCount();
  for (int i = 0; i < count; ++i) {
    TTreeObject* root = style.Children()[static_cast<size_t>(i)];
    // A line break appended on its own: GCC 12 reports `"\n" + Comment(...)` as an overlapping
    // copy (-Wrestrict, a false positive).
    out += '\n';
    out +=
        Comment(heading + ", style root " + std::to_string(i + 1) + " of " + std::to_string(count));
    out += ObjectsAsText(*root);
  }
  return out;
}

std::string StyleBooksAsText(TComponent& root) {
  std::string out;
  for (int i = 0; i < root.ComponentCount(); ++i) {
    auto* book = dynamic_cast<TStyleBook*>(root.Components(i));
    if (!book || !book->Styles()) continue;
    const std::string bookName = book->Name().empty() ? book->ClassName() : book->Name();
    for (int j = 0; j < book->Styles()->Count(); ++j) {
      TStyleCollectionItem* item = book->Styles()->Items(j);
      TTreeObject* style = item->Style(); // loads the item's container
      std::string heading = bookName + ".Styles item " + std::to_string(j);
      if (!item->Platform().empty()) heading += " \"" + item->Platform() + "\"";
      heading += ", loaded from ResourcesBin";
      if (!style || style->ChildrenCount() == 0) {
        out += '\n'; // not "\n" + ...: see StyleRootsAsText
        out += Comment(heading + ": no style roots");
        continue;
      }
      out += StyleRootsAsText(*style, heading);
    }
  }
  return out;
}

} // namespace tvx::restool

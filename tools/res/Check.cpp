/*
 * Turns a stream or style container into live objects and reports on them as text: a summary
 * first, then the objects written back out. The form of the input picks one of two paths. A
 * container is loaded, its style roots are listed, and the function returns early. Anything else
 * becomes a component tree, with text compiled to binary first, and the summary then covers the
 * root, the components it owns and the items of its style books.
 */
#include "Check.h"

#include "CheckText.h"
#include "CheckWarnings.h"
#include "ResTool.h"
#include "forms/Registration.h"
#include "streams/Reader.h"
#include "styles/StyleBook.h"
#include "styles/StyleContainer.h"

#include <memory>
#include <string_view>

namespace tvx::restool {

namespace {

std::string Describe(const TComponent& c) {
  std::string s = c.ClassName();
  if (!c.Name().empty()) s += " " + c.Name();
  if (auto* o = dynamic_cast<const TTreeObject*>(&c); o && !o->StyleName().empty())
    s += " \"" + o->StyleName() + "\"";
  return s;
}

// Counts the object itself too, so a root with two childless children gives 3.
int CountElements(const TTreeObject& o) {
  int n = 1;
  for (const TTreeObject* child : o.Children())
    n += CountElements(*child);
  return n;
}

// The style roots of a loaded style object, one per line.
void DescribeStyle(const TTreeObject* style, const std::string& indent, std::string& out) {
  // A style book item may yield no style object; its "0 styles" line then stands alone.
  if (!style) return;
  for (const TTreeObject* root : style->Children())
    out += indent + Describe(*root) + " (" + std::to_string(CountElements(*root)) + " objects)\n";
}

void DescribeStyleBook(TStyleBook& book, const std::string& indent, std::string& out) {
  TStyleCollection* items = book.Styles();
  if (!items) return;
  for (int i = 0; i < items->Count(); ++i) {
    TStyleCollectionItem* item = items->Items(i);
    out += indent + "item " + std::to_string(i);
    if (!item->Platform().empty()) out += " \"" + item->Platform() + "\"";
    TTreeObject* style = item->Style(); // loads the item's container
    out += ": " + std::to_string(style ? style->ChildrenCount() : 0) + " styles\n";
    DescribeStyle(style, indent + "  ", out);
  }
}

} // namespace

std::string CheckInput(std::span<const uint8_t> data, const TTextFileLoader& loader,
                       std::vector<std::string>* warnings) {
  // Comes before any reading, which looks classes up by the names in the data.
  RegisterAllClasses();
  std::string out;
  const StreamForm form = RequiredStreamFormOf(data);
  if (form == StreamForm::IndexedContainer || form == StreamForm::SingleContainer) {
    std::unique_ptr<TTreeObject> style = styles::LoadStyleContainer(data);
    if (!style) throw EReadError(msg::InvalidStreamFormat);
    out += std::string(style->ClassName()) + ": " + std::to_string(style->ChildrenCount()) +
           " styles\n";
    DescribeStyle(style.get(), "  ", out);
    out += StyleRootsAsText(*style, "Container");
    return out;
  }

  // Declared outside the branch because `data` points into it after a text input is compiled, and
  // the read below still needs those bytes.
  std::vector<uint8_t> stream;
  if (form == StreamForm::Text) {
    stream = TextToBinary(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                          loader);
    data = stream;
  }
  std::unique_ptr<TComponent> root(ReadComponentFromBytes(data, nullptr));
  // Replaces whatever the caller's vector held; the container path above returns without touching
  // it.
  if (warnings) *warnings = FormBindingWarnings(*root);
  out += Describe(*root) + "\n";
  for (int i = 0; i < root->ComponentCount(); ++i) {
    TComponent* c = root->Components(i);
    out += "  " + Describe(*c) + "\n";
    if (auto* book = dynamic_cast<TStyleBook*>(c)) DescribeStyleBook(*book, "    ", out);
  }
  // The object count stands in for the component list when the root owns no components.
  if (auto* o = dynamic_cast<TTreeObject*>(root.get()); o && root->ComponentCount() == 0)
    // Appended piece by piece: GCC 12 reports `"  " + std::to_string(n)` as an overlapping
    // copy (-Wrestrict, a false positive).
    out.append("  ").append(std::to_string(CountElements(*o))).append(" objects\n");
  out += '\n'; // not "\n" + ...: -Wrestrict, as above
  out += ObjectsAsText(*root);
  out += StyleBooksAsText(*root);
  return out;
}

} // namespace tvx::restool

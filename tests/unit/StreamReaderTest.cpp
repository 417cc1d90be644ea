// Reading component streams into live objects (property paths, conversions, collections,
// children, references, Loaded, failures and clean-up), and writing components back.
#include "rtl/Components.h"
#include "rtl/Exceptions.h"
#include "rtl/Names.h"
#include "rtl/Resources.h"
#include "streams/Extended.h"
#include "streams/Reader.h"
#include "streams/TextForm.h"
#include "streams/Writer.h"

#include "GrowthSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AddressLimit.h"

using namespace tvx;

namespace {

// ---------------------------------------------------------------------------------------------
// Test classes: a form-like root with published fields, widgets with a nested Position, a
// collection, an enumeration with an alias, a set with elements of ordinal 32 and more, defined
// properties, and a parent/child tree.

std::vector<std::string> gLog;
// Raised by TWidget's constructor and lowered by its destructor. The fixture compares it before
// and after a test, which shows widgets that a failed read left behind as well as widgets
// destroyed twice.
int gLiveWidgets = 0;
// Stack address noted by a setter when it meets a marker value: Width -1 or the item caption
// "deepest". StackUsedToDeepest subtracts it from its own frame address to learn how much stack
// the nested reading took.
const void* gDeepestFrame = nullptr;

// Ordinals follow the position in the list: kNone is 0, kOne 1, kTwo 2. The alias "Uno" is
// registered against this object's address, so the Kind property has to refer to this same object.
const TTypeInfo kKindType = MakeEnum("TKind", {"kNone", "kOne", "kTwo"});
// Makes 40 names, f0 to f39, eight more than the 32 bits of TWidget's flags can hold. The names
// f32 to f39 are therefore valid elements that have no bit to set.
std::vector<std::string> FlagNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i)
    // Appended rather than `"f" + std::to_string(i)`, which GCC 12 reports as an overlapping
    // copy (-Wrestrict, a false positive).
    names.push_back(std::string("f").append(std::to_string(i)));
  return names;
}
// Must stand before the set type that points to it: objects at namespace scope in one source file
// are initialised from top to bottom.
const TTypeInfo kFlagType = MakeEnum("TFlag", FlagNames());
const TTypeInfo kFlagsType = MakeSet("TFlags", &kFlagType);
const TTypeInfo kMethodType{TTypeKind::Method, "TNotifyEvent"};

// The nested object behind the dotted paths "Position.X" and "Position.Y". TWidget publishes it
// without a setter, so a stream can change its members but cannot replace the object.
class TPos : public TPersistent {
  TVX_DECLARE_CLASS(TPos)
public:
  float X() const { return x_; }
  void SetX(float v) { x_ = v; }
  float Y() const { return y_; }
  void SetY(float v) { y_ = v; }

private:
  float x_ = 0, y_ = 0;
};

class TThings;

// An item with one property of each kind that is awkward inside a collection: a reference that may
// name a component still to come, and a collection of the same item class, which allows nesting to
// any depth.
class TThingItem : public TCollectionItem {
  TVX_DECLARE_CLASS(TThingItem)
public:
  explicit TThingItem(TCollection* c) : TCollectionItem(c) {}
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& v) {
    caption_ = v;
    // Marks the innermost item made by NestedCollections. The frame address taken here lies below
    // the frames of all the nested reads that led to this call.
    if (v == "deepest") gDeepestFrame = __builtin_frame_address(0);
  }
  TComponent* Buddy() const { return buddy_; }
  void SetBuddy(TComponent* v) { buddy_ = v; }
  // Only declared here because both bodies need the complete TThings, and TThings in turn needs
  // TThingItem for its items.
  TThings* Sub() const;
  void SetSub(TThings* v);
  void Assign(const TPersistent& source) override {
    // The cast is to a reference, so a source of another class throws std::bad_cast instead of
    // giving null. The reference is copied as a pointer to the same component, and the nested
    // collection is not part of the copy.
    auto& s = dynamic_cast<const TThingItem&>(source);
    caption_ = s.caption_;
    buddy_ = s.buddy_;
  }

private:
  std::string caption_;
  TComponent* buddy_ = nullptr;
  // Mutable because the const getter creates the collection when it is first asked for.
  mutable std::unique_ptr<TThings> sub_;
};

// A collection whose items are made by the lambda passed to the base class, since a TThingItem
// needs the collection it belongs to at construction.
class TThings : public TCollection {
  TVX_DECLARE_CLASS(TThings)
public:
  explicit TThings(TPersistent* owner)
      : TCollection(owner, TThingItem::StaticClass(),
                    [](TCollection& c) { return std::make_unique<TThingItem>(&c); }) {}
  TThingItem* Item(int i) const { return static_cast<TThingItem*>(Items(i)); }
  // Counts the calls of Update. CollectionValues sets it to 0 and expects exactly 1 after reading
  // three items, which shows that the whole collection value is one update and not one per item.
  int Updates = 0;

protected:
  void Update(TCollectionItem*) override { ++Updates; }
};

// Creates the collection on first use, so the getter does not return null and a stream can read a
// nested collection into an item that was made a moment ago. The const_cast is needed because the
// collection takes a non-const owner.
TThings* TThingItem::Sub() const {
  if (!sub_) sub_ = std::make_unique<TThings>(const_cast<TThingItem*>(this));
  return sub_.get();
}
// Copies the contents into the item's own collection. The pointer passed in is neither kept nor
// freed, and null changes nothing.
void TThingItem::SetSub(TThings* v) {
  if (v) Sub()->Assign(*v);
}

// The component the streams are read into. Two relations exist side by side: the owner given to
// the constructor, which frees the widget, and the parent with its list of children, which are
// plain pointers and free nothing. A widget can be owned by the form and have a panel as its
// parent.
class TWidget : public TComponent {
  TVX_DECLARE_CLASS(TWidget)
public:
  // The nested position and collection exist from construction on, so a stream that names
  // "Position.X" or "Items" finds an object to fill.
  explicit TWidget(TComponent* owner)
      : TComponent(owner), pos_(std::make_unique<TPos>()), items_(std::make_unique<TThings>(this)) {
    ++gLiveWidgets;
  }
  ~TWidget() override {
    --gLiveWidgets;
    // Detaching a child erases it from children_, so the loop ends when the list is empty. It has
    // to happen here: the components this widget owns are freed later by the base class, when
    // children_ is already gone, and their parent_ would otherwise still point to it.
    while (!children_.empty())
      children_.back()->SetParentComponent(nullptr);
    // Takes the widget out of its parent's list, which would otherwise keep a pointer to freed
    // memory.
    if (parent_) SetParentComponent(nullptr);
  }

  int Left() const { return left_; }
  // Logs each call, which lets a test tell how often the property was applied and not just what it
  // ended as. RealisticForm sets Left twice and both log lines are checked.
  void SetLeft(int v) {
    left_ = v;
    gLog.push_back("Left=" + std::to_string(v));
  }
  int Top() const { return top_; }
  void SetTop(int v) { top_ = v; }
  float Width() const { return width_; }
  void SetWidth(float v) {
    width_ = v;
    // Width -1 is the marker that NestedComponents gives to its innermost component. The
    // comparison is exact because -1 has an exact float value.
    if (v == -1) gDeepestFrame = __builtin_frame_address(0);
  }
  double Ratio() const { return ratio_; }
  void SetRatio(double v) { ratio_ = v; }
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  TAlphaColor Color() const { return color_; }
  void SetColor(TAlphaColor v) { color_ = v; }
  int Kind() const { return kind_; }
  void SetKind(int v) { kind_ = v; }
  uint32_t Flags() const { return flags_; }
  void SetFlags(uint32_t v) { flags_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  int64_t Big() const { return big_; }
  void SetBig(int64_t v) { big_ = v; }
  char16_t Letter() const { return letter_; }
  void SetLetter(char16_t v) { letter_ = v; }
  // Published without a setter, for the read-only cases. The reader has to refuse it before it
  // looks at the value, even when the value itself is broken.
  int Fixed() const { return 7; }
  TEvent<TComponent*> OnClick; // an event, bound by name to a method of the stream's root
  TPos* Position() const { return pos_.get(); }
  // A published object that is null, so a path such as "Hole.X" has nothing to go into and fails
  // with "Invalid property path".
  TPersistent* Hole() const { return nullptr; }
  TThings* Items() const { return items_.get(); }
  // Copies the items into the widget's own collection, whose address stays the same. Null is
  // ignored.
  void SetItems(TThings* v) {
    if (v) items_->Assign(*v);
  }
  TComponent* Buddy() const { return buddy_; }
  void SetBuddy(TComponent* v) { buddy_ = v; }
  // A read-only class property holding a component the test gives it.
  TComponent* Part() const { return part_; }
  // Not owned: the test that sets it keeps the component on its own stack.
  TComponent* part_ = nullptr;

  // Defined properties: "Left" (shadowed by the published one), "Tag2", binary "Data" and a list
  // "Numbers".
  int Tag2 = 0;
  std::vector<uint8_t> Data;
  std::vector<int> Numbers;
  // When set, the defined property "Left" is written as well, so the stream holds two Left records
  // with the same value. The flag itself is not streamed, and a copy needs it set again before its
  // bytes can match.
  bool WriteDesignLeft = false;
  // One declaration serves both directions: each call gives a function that reads the value, a
  // function that writes it, and a flag that says whether there is something to write. The base
  // class declares its own properties first.
  void DefineProperties(TFiler& filer) override {
    TComponent::DefineProperties(filer);
    filer.DefineProperty(
        "Left",
        [](TReader& r) { gLog.push_back("defined Left " + std::to_string(r.ReadInteger())); },
        [this](TWriter& w) { w.WriteInteger(left_); }, WriteDesignLeft);
    // Zero counts as nothing to write, so a widget whose Tag2 is 0 has no Tag2 record in its
    // stream.
    filer.DefineProperty(
        "Tag2", [this](TReader& r) { Tag2 = r.ReadInteger(); },
        [this](TWriter& w) { w.WriteInteger(Tag2); }, Tag2 != 0);
    // A second declaration of the same name, which the first one shadows.
    filer.DefineProperty(
        "TAG2",
        [](TReader& r) { gLog.push_back("second Tag2 " + std::to_string(r.ReadInteger())); },
        [](TWriter&) {}, false);
    // The reader hands over its buffer as an rvalue, so the bytes are moved and not copied. An
    // empty vector is not written.
    filer.DefineBinaryProperty(
        "Data", [this](std::vector<uint8_t>&& b) { Data = std::move(b); },
        [this](std::vector<uint8_t>& b) { b = Data; }, !Data.empty());
    filer.DefineProperty(
        "Numbers",
        [this](TReader& r) {
          // Without this, a second Numbers record or a second read into the same widget would
          // append to the old values instead of replacing them.
          Numbers.clear();
          r.ReadListBegin();
          // The list has no count in front, so the loop runs until the end marker. {vaList,
          // vaInt8, 4, vaInt16, 0, 1, vaNull} gives 4 and 256.
          while (!r.EndOfList())
            Numbers.push_back(r.ReadInteger());
          // Closes the list opened by ReadListBegin. Without it the reader would still stand at
          // the list's end marker when it looks for the next property.
          r.ReadListEnd();
        },
        [this](TWriter& w) {
          w.WriteListBegin();
          for (int n : Numbers)
            w.WriteInteger(n);
          w.WriteListEnd();
        },
        !Numbers.empty());
  }

  void Loaded() override {
    // Logged before the possible throw, so the log also shows a Loaded that failed. An unnamed
    // component is logged by its class name, which is where "Loaded TWidget" comes from.
    gLog.push_back("Loaded " + (Name().empty() ? ClassName() : Name()));
    // Thrown before the base class's Loaded is called, so the base does none of its work for this
    // component. AFailingLoadedLeavesNothingLoading checks that the loading marks are gone all the
    // same.
    if (caption_ == "fail when loaded") throw EComponentError("Loaded failed");
    // Fixes the moment at which Loaded runs: the component still counts as loading, but the
    // reading of its data is over.
    EXPECT_TRUE(IsLoading());
    EXPECT_FALSE(ComponentState() & csReading);
    TComponent::Loaded();
  }

  TWidget* ParentWidget() const { return parent_; }
  const std::vector<TWidget*>& Children() const { return children_; }
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return parent_; }
  // Leaves the old parent's list before joining the new one, so a widget stands in at most one
  // list. A new parent that is not a TWidget gives null in the cast and leaves the widget without
  // a parent. A widget that joins goes to the end of the list.
  void SetParentComponent(TComponent* p) override {
    if (parent_) std::erase(parent_->children_, this);
    parent_ = dynamic_cast<TWidget*>(p);
    if (parent_) parent_->children_.push_back(this);
  }
  void SetChildOrder(TComponent* child, int order) override {
    auto it = std::find(children_.begin(), children_.end(), child);
    // A component that is not a child of this widget is ignored.
    if (it == children_.end()) return;
    TWidget* w = *it;
    children_.erase(it);
    // Clamped after the child has been taken out, so the largest position is the end of the
    // shortened list. With children A, B, C and C moved to 0, two remain, the range is 0 to 2, and
    // the order becomes C, A, B.
    order = std::clamp(order, 0, int(children_.size()));
    children_.insert(children_.begin() + order, w);
  }
  // Hands out the children in list order, which is therefore the order in which they are written.
  // The second argument is not used.
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent*) const override {
    for (TWidget* c : children_)
      proc(c);
  }

private:
  int left_ = 0, top_ = 0;
  float width_ = 0;
  double ratio_ = 0;
  std::string caption_;
  // Opaque black, the same value the class table below declares as the default for Color. The two
  // must agree, or a fresh widget's colour would be treated as changed and written. Visible, which
  // starts as true, follows the same rule.
  TAlphaColor color_ = 0xFF000000;
  int kind_ = 0;
  uint32_t flags_ = 0;
  bool visible_ = true;
  int64_t big_ = 0;
  char16_t letter_ = 0;
  std::unique_ptr<TPos> pos_;
  std::unique_ptr<TThings> items_;
  TComponent* buddy_ = nullptr;
  TWidget* parent_ = nullptr;
  // Plain pointers kept in step with each child's parent_ by SetParentComponent. SetChildOrder
  // changes the order but not the contents.
  std::vector<TWidget*> children_;
};

// RegisterTestClasses leaves this class out on purpose, so it is found in streams whose root is a
// TTestForm and not found as a root by itself.
class TButtonX : public TWidget { // never registered: found through TTestForm's field
  TVX_DECLARE_CLASS(TButtonX)
public:
  using TWidget::TWidget;
};

class TStranger : public TWidget { // never registered and no field's type
  TVX_DECLARE_CLASS(TStranger)
public:
  using TWidget::TWidget;
};

// The root class of most streams here. Its class table publishes two fields, which the reader
// fills with the children of the same name, and two methods, which events can be bound to by name.
class TTestForm : public TWidget {
  TVX_DECLARE_CLASS(TTestForm)
public:
  using TWidget::TWidget;
  // Set when a child with this name is read, and null until then. The form owns the component as
  // it owns its other children, and the field only points to it.
  TButtonX* Button1 = nullptr;
  TWidget* Panel1 = nullptr;
  // Handlers: one an OnClick can take, one with other arguments.
  void Button1Click(TComponent* sender) { gLog.push_back("Button1Click " + sender->Name()); }
  // Published like the handler above, but its extra int& argument does not fit OnClick. Naming it
  // in a stream has to fail even though the name is found.
  void Button1Key(TComponent* sender, int& key) { gLog.push_back("Button1Key"); }
};

// The last argument declares a default, which for a floating-point property means that 0 is not
// written. A position of (160, 0) puts Position.X into the stream and leaves Position.Y out.
TVX_BEGIN_CLASS(TPos, TPersistent)
    .Float("X", &TPos::X, &TPos::SetX, types::Single, true)
    .Float("Y", &TPos::Y, &TPos::SetY, types::Single, true);
TVX_END_CLASS;

TVX_BEGIN_CLASS(TThingItem, TCollectionItem)
    .Str("Caption", &TThingItem::Caption, &TThingItem::SetCaption)
    .Obj("Buddy", &TThingItem::Buddy, &TThingItem::SetBuddy, ComponentType())
    .Obj("Sub", &TThingItem::Sub, &TThingItem::SetSub, TVX_CLASS_TYPE(TThings));
TVX_END_CLASS;

// A TThings is made in two places, TWidget's constructor and TThingItem::Sub, both of which pass
// the owner it needs. It is therefore declared without a factory.
TVX_BEGIN_CLASS(TThings, TCollection).NoFactory();
TVX_END_CLASS;

// The order of these entries is the order in which the writer puts out the properties, and
// WriterFollowsTheStoredDataRules compares whole byte sequences, so moving a line breaks it. Left,
// Top and Ratio declare no default and are written even when 0. Fixed, Position, Hole and Part
// have no setter.
TVX_BEGIN_CLASS(TWidget, TComponent)
    .Ord("Left", &TWidget::Left, &TWidget::SetLeft, types::Integer)
    .Ord("Top", &TWidget::Top, &TWidget::SetTop, types::Integer)
    .Float("Width", &TWidget::Width, &TWidget::SetWidth, types::Single, true)
    .Float("Ratio", &TWidget::Ratio, &TWidget::SetRatio, types::Double)
    .Str("Caption", &TWidget::Caption, &TWidget::SetCaption)
    .Ord("Color", &TWidget::Color, &TWidget::SetColor, types::AlphaColor, 0xFF000000)
    .Ord("Kind", &TWidget::Kind, &TWidget::SetKind, kKindType, 0)
    .Ord("Flags", &TWidget::Flags, &TWidget::SetFlags, kFlagsType, 0)
    .Bool("Visible", &TWidget::Visible, &TWidget::SetVisible, true)
    .Ord("Big", &TWidget::Big, &TWidget::SetBig, types::Int64, 0)
    .Ord("Letter", &TWidget::Letter, &TWidget::SetLetter, types::Char, 0)
    .Ord("Fixed", &TWidget::Fixed, nullptr, types::Integer)
    .Event("OnClick", &TWidget::OnClick, kMethodType)
    .Obj("Position", &TWidget::Position, nullptr, TVX_CLASS_TYPE(TPos))
    .Obj("Hole", &TWidget::Hole, nullptr, TVX_CLASS_TYPE(TPos))
    .Obj("Items", &TWidget::Items, &TWidget::SetItems, TVX_CLASS_TYPE(TThings))
    .Obj("Buddy", &TWidget::Buddy, &TWidget::SetBuddy, ComponentType())
    .Obj("Part", &TWidget::Part, nullptr, ComponentType());
TVX_END_CLASS;

TVX_BEGIN_CLASS(TButtonX, TWidget);
TVX_END_CLASS;

TVX_BEGIN_CLASS(TStranger, TWidget);
TVX_END_CLASS;

// Both names and types count here: the field entries lead the reader from a child's name to the
// member it fills and make TButtonX known as a class, and the method entries let OnClick be bound
// to Button1Click.
TVX_BEGIN_CLASS(TTestForm, TWidget)
    .Field("Button1", &TTestForm::Button1, TButtonX::StaticClass())
    .Field("Panel1", &TTestForm::Panel1, TWidget::StaticClass())
    .Method("Button1Click", &TTestForm::Button1Click)
    .Method("Button1Key", &TTestForm::Button1Key);
TVX_END_CLASS;

// ---------------------------------------------------------------------------------------------
// Building streams by hand.

using Bytes = std::vector<uint8_t>;

// Builds a stream byte by byte. Each call appends to `b` and returns the same object, so calls can
// be chained. Nothing is checked, which is what lets the tests build cut, misplaced and invalid
// records. A whole component is sig, obj, its properties, end, its children, end.
struct S {
  Bytes b;
  S& raw(std::initializer_list<uint8_t> bytes) {
    b.insert(b.end(), bytes);
    return *this;
  }
  S& sig() { return raw({'T', 'P', 'F', '0'}); }
  // The length goes into a single byte, so the text must not be longer than 255 bytes. "Left"
  // becomes 04 4C 65 66 74. An empty text is one zero byte, the same byte that `end` writes.
  S& str(std::string_view s) {
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  S& obj(std::string_view cls, std::string_view name) { return str(cls).str(name); }
  S& prop(std::string_view name) { return str(name); }
  S& i8(int v) { return raw({vaInt8, uint8_t(v)}); }
  // Low byte first: 690 is 0x02B2 and is stored as B2 02. The value must fit in 16 bits, as the
  // higher ones are dropped.
  S& i16(int v) { return raw({vaInt16, uint8_t(v), uint8_t(v >> 8)}); }
  // Extended values are ten bytes long, a format many compilers have no type for, so the double is
  // converted by the library's own function.
  S& ext(double v) {
    b.push_back(vaExtended);
    const TExtendedBytes e = DoubleToExtended(v);
    b.insert(b.end(), e.begin(), e.end());
    return *this;
  }
  S& ident(std::string_view s) { return raw({vaIdent}).str(s); }
  S& string(std::string_view s) { return raw({vaString}).str(s); }
  // The names follow one another without a count, and an empty name ends the set. set({"f1"})
  // gives vaSet, 02 'f' '1', 00.
  S& set(std::initializer_list<std::string_view> names) {
    b.push_back(vaSet);
    for (auto n : names)
      str(n);
    return raw({0});
  }
  // The length takes four bytes, low byte first: {1, 2, 3} is stored as vaBinary, 03 00 00 00, 01
  // 02 03.
  S& binary(const Bytes& data) {
    const auto n = uint32_t(data.size());
    raw({vaBinary, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    b.insert(b.end(), data.begin(), data.end());
    return *this;
  }
  // One zero byte closes whatever is open: a property list, a list of children, a collection item
  // or a collection. What a given call closes depends on its place in the chain, so a missing or
  // extra call shifts the meaning of the bytes after it.
  S& end() { return raw({0}); }
};

void RegisterTestClasses() {
  // A static local is initialised once in the life of the process, so the registration runs a
  // single time although the fixture calls this before every test.
  static bool done = [] {
    RegisterClasses({TWidget::StaticClass(), TTestForm::StaticClass(), TPos::StaticClass()});
    RegisterEnumAlias(&kKindType, "Uno", 1);
    return true;
  }();
  (void)done;
}

// Turns the outcome into one string, "Class: message", so that a test checks the type and the text
// in one comparison. Success gives "no error". An exception that does not derive from Exception,
// such as std::bad_alloc, is not caught and fails the test.
std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no error";
}

// A form-like stream using most features: properties of every kind, a reference before the
// component it names, nested objects, a collection, defined properties, and children.
Bytes RealisticForm() {
  S s;
  s.sig().obj("TTestForm", "Form1");
  s.prop("Left").i16(690).prop("Top").i16(390).prop("Caption").string("Form1");
  s.prop("Buddy").ident("Button1");
  s.prop("Position.X").ext(160).prop("Position.Y").ext(112);
  // The eight bytes after vaDouble are 0x3FF8000000000000 with the low byte first, which is 1.5.
  s.prop("Width").ext(502).prop("Ratio").raw({vaDouble, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F});
  s.prop("Kind").ident("Uno").prop("Color").ident("claRed").prop("Flags").set({"f3", "f35", "f1"});
  // The fifth byte of the vaInt64 value is 1 and the bytes before it are the low 32 bits, so the
  // value is 2 to the power of 32, too large for an int.
  s.prop("Visible").raw({vaFalse}).prop("Big").raw({vaInt64, 0, 0, 0, 0, 1, 0, 0, 0});
  s.prop("Letter").string("Q");
  // The first item has no index in front of its vaList, the second one has index 9. Both forms are
  // allowed, and the index does not decide the item's place.
  s.prop("Items").raw({vaCollection, vaList}).prop("Caption").string("one");
  s.prop("Buddy").ident("Panel1").end();
  // The wide string has a four-byte count of characters, then two bytes for each of them, low byte
  // first: 't', 'w', 'o'.
  s.raw({vaInt8, 9, vaList}).prop("Caption").raw({vaWString, 3, 0, 0, 0, 't', 0, 'w', 0, 'o', 0});
  // The first marker closes the second item, the second one closes the collection. The form's own
  // properties go on after that.
  s.end().end();
  s.prop("Left").i16(700);                             // read again as the published Left
  s.prop("tAG2").i8(5).prop("Data").binary({1, 2, 3}); // defined names ignore case
  // A list of numbers without a count: vaInt8 4, then vaInt16 with the bytes 0 and 1, which is
  // 256, then the end marker.
  s.prop("Numbers").raw({vaList, vaInt8, 4, vaInt16, 0, 1, vaNull});
  // Ends the form's properties. What follows are its children.
  s.end();
  s.obj("TButtonX", "Button1")
      .prop("Position.Y")
      .ext(41)
      .prop("Color")
      .ident("x7F2A96FF")
      .end()
      .end();
  // Only the property list is closed here. The list of Panel1's children stays open, so the
  // unnamed widget on the next line becomes its child.
  s.obj("TWidget", "Panel1").end();
  s.obj("TWidget", "").prop("Caption").string("inner").end().end();
  s.end(); // Panel1's children
  s.end(); // the form's children
  return s.b;
}

// Shared set-up of the tests below: classes registered, an empty log, and a count of live widgets
// that has to be the same at the end.
class StreamReader : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterTestClasses();
    gLog.clear();
    // The count is remembered and not assumed to be 0, so a test that leaks does not make the
    // following ones fail too.
    liveBefore_ = gLiveWidgets;
  }
  // Runs after the test body has returned, when its local forms are destroyed and their owned
  // widgets with them. A difference in either direction is reported.
  void TearDown() override { EXPECT_EQ(gLiveWidgets, liveBefore_) << "widgets leaked or lost"; }
  int liveBefore_ = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading a root

TEST_F(StreamReader, EventsBindByNameToTheRootsMethodsAndAreWrittenBack) {
  // The text is put inside Button1's object, so it must bring its own indentation and line end. An
  // empty text gives a button without the event.
  auto form1 = [](const std::string& onClick) {
    return TextToBinary("object TTestForm Form1\n  object TButtonX Button1\n" + onClick +
                        "  end\nend\n");
  };
  {
    // The name compares without case; the event calls the root's method with the sender.
    TTestForm form(nullptr);
    ReadComponentFromBytes(form1("    OnClick = button1click\n"), &form);
    ASSERT_NE(form.Button1, nullptr);
    ASSERT_TRUE(static_cast<bool>(form.Button1->OnClick));
    // The read itself has logged entries such as "Loaded", which would stand in front of the
    // handler's line.
    gLog.clear();
    form.Button1->OnClick(form.Button1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"Button1Click Button1"}));
    // Written back by the method's own name.
    const std::string text = BinaryToText(WriteComponentToBytes(&form));
    // Left, Top and Ratio appear although they are 0 because they declare no default. OnClick
    // comes after them because it stands later in the class table.
    EXPECT_NE(text.find("  object TButtonX Button1\n    Left = 0\n    Top = 0\n    Ratio = 0.0\n"
                        "    OnClick = Button1Click\n  end\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("OnClick"), text.rfind("OnClick")) << text; // the form's own is unbound
    // The button written on its own leaves the form's handler out: no reader of that stream
    // could bind it.
    EXPECT_EQ(BinaryToText(WriteComponentToBytes(form.Button1)).find("OnClick"), std::string::npos);
  }
  {
    // nil leaves the event unbound, and nothing is written for it.
    TTestForm form(nullptr);
    ReadComponentFromBytes(form1("    OnClick = nil\n"), &form);
    EXPECT_FALSE(static_cast<bool>(form.Button1->OnClick));
    form.Button1->OnClick(form.Button1); // calls nothing
    EXPECT_EQ(BinaryToText(WriteComponentToBytes(&form)).find("OnClick"), std::string::npos);
  }
  // A name the root's class does not declare, a method with other arguments, and a value that
  // is no name fail the read.
  for (const char* bad : {"    OnClick = Button1Clik\n", "    OnClick = Button1Key\n",
                          "    OnClick = 3\n", "    OnClick = \"Button1Click\"\n"}) {
    SCOPED_TRACE(bad);
    TTestForm form(nullptr);
    // The message names the component and the property but not the rejected name, so the same text
    // serves all four cases.
    EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(form1(bad), &form); }),
              "EReadError: Error reading Button1.OnClick: Invalid property value");
  }
}

TEST_F(StreamReader, ReadsAFormIntoAGivenInstance) {
  const Bytes data = RealisticForm();
  TTestForm form(nullptr);
  EXPECT_EQ(ReadComponentFromBytes(data, &form), &form);

  EXPECT_EQ(form.Name(), "Form1");
  // Two records set Left, 690 first and 700 later, and the last one stands.
  EXPECT_EQ(form.Left(), 700);
  EXPECT_EQ(form.Top(), 390);
  EXPECT_EQ(form.Caption(), "Form1");
  EXPECT_EQ(form.Position()->X(), 160.0f);
  EXPECT_EQ(form.Position()->Y(), 112.0f);
  EXPECT_EQ(form.Width(), 502.0f);
  EXPECT_EQ(form.Ratio(), 1.5);
  EXPECT_EQ(form.Kind(), 1); // through the alias "Uno"
  EXPECT_EQ(form.Color(), 0xFFFF0000u);
  EXPECT_EQ(form.Flags(), (1u << 1) | (1u << 3)); // f35 is beyond 32 bits and ignored
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(form.Big(), int64_t(1) << 32);
  EXPECT_EQ(form.Letter(), u'Q');
  EXPECT_EQ(form.Tag2, 5); // by the first of the two declarations of that name
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "second Tag2 5"), 0);
  EXPECT_EQ(form.Data, (Bytes{1, 2, 3}));
  EXPECT_EQ(form.Numbers, (std::vector<int>{4, 256}));

  // The published Left was applied twice; the defined "Left" never ran.
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "Left=690"), 1);
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "Left=700"), 1);
  EXPECT_EQ(std::count_if(gLog.begin(), gLog.end(),
                          [](const std::string& s) { return s.starts_with("defined"); }),
            0);

  // Children: created with the form as owner, bound to its fields, parented.
  ASSERT_NE(form.Button1, nullptr);
  ASSERT_NE(form.Panel1, nullptr);
  // Three, although the form has two children: the unnamed widget inside Panel1 is owned by the
  // form as well. The reader makes the root the owner at every level, and the nesting shows in the
  // parents.
  EXPECT_EQ(form.ComponentCount(), 3);
  EXPECT_EQ(form.Button1->Owner(), &form);
  EXPECT_EQ(form.Button1->ParentWidget(), &form);
  EXPECT_EQ(form.Button1->Position()->Y(), 41.0f);
  EXPECT_EQ(form.Button1->Color(), 0x7F2A96FFu);
  ASSERT_EQ(form.Panel1->Children().size(), 1u);
  EXPECT_EQ(form.Panel1->Children()[0]->Caption(), "inner");
  EXPECT_EQ(form.Panel1->Children()[0]->Owner(), &form);

  // The references are resolved after the whole stream, though they precede their targets.
  EXPECT_EQ(form.Buddy(), form.Button1);
  ASSERT_EQ(form.Items()->Count(), 2);
  EXPECT_EQ(form.Items()->Item(0)->Caption(), "one");
  EXPECT_EQ(form.Items()->Item(0)->Buddy(), form.Panel1);
  EXPECT_EQ(form.Items()->Item(1)->Caption(), "two");

  // Loaded once each: the root first, then each component after the ones inside it.
  std::vector<std::string> loaded;
  for (const auto& s : gLog)
    if (s.starts_with("Loaded")) loaded.push_back(s);
  // The unnamed widget comes before Panel1, which contains it, and the form comes first although
  // it contains them all. A handler in Loaded may rely on the components inside it having been
  // loaded, except in the root.
  EXPECT_EQ(loaded, (std::vector<std::string>{"Loaded Form1", "Loaded Button1", "Loaded TWidget",
                                              "Loaded Panel1"}));
  for (TComponent* c : {static_cast<TComponent*>(&form), static_cast<TComponent*>(form.Button1)})
    EXPECT_EQ(c->ComponentState() & (csLoading | csReading), 0u);
}

TEST_F(StreamReader, CreatesTheRootFromTheRegistryWhenNoInstanceIsGiven) {
  S s;
  // The class name is in lower case and is found all the same. The first end closes the
  // properties, the second the empty list of children.
  s.sig().obj("twidget", "W1").prop("Caption").string("made").end().end();
  // A root that the reader creates belongs to the caller, so it goes straight into a unique_ptr.
  std::unique_ptr<TComponent> root(ReadComponentFromBytes(s.b, nullptr));
  auto* w = dynamic_cast<TWidget*>(root.get());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Owner(), nullptr);
  EXPECT_EQ(w->Name(), "W1");
  EXPECT_EQ(w->Caption(), "made");
  EXPECT_EQ(gLog, (std::vector<std::string>{"Loaded W1"}));

  struct Case {
    std::string Class;
    std::string Error;
  };
  // TButtonX fails here although it can be read as a child: there is no form whose field could
  // lead to an unregistered class.
  for (const Case& c : {Case{"TNope", "EClassNotFound: Class TNope not found"},
                        Case{"TPos", "EClassNotFound: Class TPos not found"}, // not a component
                        Case{"TButtonX", "EClassNotFound: Class TButtonX not found"}}) {
    S bad;
    bad.sig().obj(c.Class, "X").end().end();
    EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(bad.b, nullptr); }), c.Error);
  }
}

TEST_F(StreamReader, SignatureAndTrailingBytes) {
  for (const Bytes& bad : {Bytes{'T', 'P', 'F', '1', 0, 0, 0, 0}, Bytes{'F', 'P', 'T', '0'}}) {
    TTestForm form(nullptr);
    EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(bad, &form); }),
              "EReadError: Invalid stream format");
    // Left and Loaded both write to the log, so an empty log shows that the read stopped before it
    // touched the form.
    EXPECT_TRUE(gLog.empty());
  }
  // Bytes after the root's record are not examined; a root prefix is read and ignored.
  S s;
  // The byte 0xF2 announces a position, here 3, in front of the class name. For a child it would
  // choose the place among its siblings, while a root has none.
  s.sig().raw({0xF2, vaInt8, 3}).obj("TTestForm", "Form1").end().end().raw({0xFF, 0x13, 0x77});
  TTestForm form(nullptr);
  ReadComponentFromBytes(s.b, &form);
  EXPECT_EQ(form.Name(), "Form1");
}

// ---------------------------------------------------------------------------------------------
// Property records

TEST_F(StreamReader, PropertyFailuresAreReportedWithTheObjectAndPath) {
  struct Case {
    Bytes Record;
    std::string Error;      // the whole message
    std::string InnerClass; // the class of the inner exception
    bool Skipped = true;    // the whole record has been passed over
  };
  auto rec = [](std::string_view name, std::initializer_list<uint8_t> value) {
    S s;
    s.prop(name).raw(value);
    return s.b;
  };
  // The chained calls return a reference to a temporary S. Copying its bytes out here, within the
  // same full expression, is what makes them last.
  auto recS = [](const S& s) { return s.b; };
  const std::vector<Case> cases = {
      {rec("X", {vaInt8, 1}), "Error reading Form1.X: Property X does not exist", "EReadError"},
      {rec("Position.Z", {vaInt8, 1}), "Error reading Form1.Position.Z: Property Z does not exist",
       "EReadError"},
      {rec("Nope.X", {vaInt8, 1}), "Error reading Form1.Nope.X: Property Nope.X does not exist",
       "EReadError"},
      {rec("Caption.X", {vaInt8, 1}), "Error reading Form1.Caption.X: Invalid property path",
       "EReadError"},
      {rec("Hole.X", {vaInt8, 1}), "Error reading Form1.Hole.X: Invalid property path",
       "EReadError"},
      // Refused before its value is looked at: the value is left where it is.
      {rec("Fixed", {vaInt8, 1}), "Error reading Form1.Fixed: Property is read-only", "EReadError",
       false},
      {rec("Width", {vaSingle, 0, 0, 0x40, 0x40}),
       "Error reading Form1.Width: Invalid property value", "EReadError"},
      {rec("Width", {vaCurrency, 0, 0, 0, 0, 0, 0, 0, 0}),
       "Error reading Form1.Width: Invalid property value", "EReadError"},
      {rec("Width", {vaDate, 0, 0, 0, 0, 0, 0, 0, 0}),
       "Error reading Form1.Width: Invalid property value", "EReadError"},
      {rec("Left", {vaString, 1, '1'}), "Error reading Form1.Left: Invalid property value",
       "EReadError"},
      {rec("Left", {vaInt64, 1, 0, 0, 0, 0, 0, 0, 0}),
       "Error reading Form1.Left: Invalid property value", "EReadError"},
      {rec("Left", {vaIdent, 3, 'a', 'b', 'c'}), "Error reading Form1.Left: Invalid property value",
       "EReadError"},
      {rec("Big", {vaExtended, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}),
       "Error reading Form1.Big: Invalid property value", "EReadError"},
      {recS(S().prop("Kind").ident("kSeven")), "Error reading Form1.Kind: Invalid property value",
       "EReadError"},
      {recS(S().prop("Visible").ident("Maybe")),
       "Error reading Form1.Visible: Invalid property value", "EReadError"},
      {rec("Visible", {vaInt8, 1}), "Error reading Form1.Visible: Invalid property value",
       "EReadError"},
      {recS(S().prop("Color").ident("claNoSuch")),
       "Error reading Form1.Color: Invalid property value", "EReadError"},
      {recS(S().prop("Color").ident("xZZ")),
       "Error reading Form1.Color: '$ZZ' is not a valid integer value", "EConvertError"},
      {recS(S().prop("Flags").set({"f1", "bogus", "f2"})),
       "Error reading Form1.Flags: Invalid property value", "EReadError"},
      {recS(S().prop("Flags").ident("f1")), "Error reading Form1.Flags: Invalid property value",
       "EReadError"},
      {recS(S().prop("OnClick").ident("Button1Click")),
       "Error reading Form1.OnClick: Invalid property value", "EReadError"},
      {rec("Items", {vaInt8, 0}), "Error reading Form1.Items: Invalid property value",
       "EReadError"},
      {rec("Items", {vaCollection, vaInt8, 0, vaString, 0, vaNull}),
       "Error reading Form1.Items: Invalid property value", "EReadError"},
      {recS(S().prop("Items").raw({vaCollection, vaList}).prop("X").i8(1).end().end()),
       "Error reading Form1.Items: Error reading TThingItem.X: Property X does not exist",
       "EReadError", false},
      {recS(S().prop("Position").raw({vaList, vaNull})),
       "Error reading Form1.Position: Property is read-only", "EReadError", false},
      // It holds a component, but not one marked as a sub-component.
      {rec("Part", {vaNil}), "Error reading Form1.Part: Property is read-only", "EReadError",
       false},
      {rec("Buddy", {vaInt8, 1}), "Error reading Form1.Buddy: Invalid property value",
       "EReadError"},
      {rec("Data", {vaString, 1, 'x'}), "Error reading Form1.Data: Invalid property value",
       "EReadError"},
      {rec("Letter", {vaString, 2, 'a', 'b'}), "Error reading Form1.Letter: Invalid property value",
       "EReadError"},
      {rec("Tag2", {vaString, 1, 'x'}), "Error reading Form1.Tag2: Invalid property value",
       "EReadError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Error);
    TTestForm form(nullptr);
    form.SetName("Form1");
    // The stream's Part record has to meet a real component, so that the refusal comes from the
    // missing setter and the missing sub-component mark, and not from an empty property.
    TComponent part(nullptr);
    form.part_ = &part;
    Bytes data = c.Record;
    // One extra byte behind the record. If the whole record was passed over, the reader stands
    // exactly on it, at data.size() - 1. Without the byte, a position at the end could not be told
    // from a reader that had run on too far.
    data.push_back(0x42);
    TReader r(data);
    try {
      // Reads a single record straight into the form, without a signature or a root being read
      // first. That is why even Button1Click, the name of a real handler, is refused here.
      r.ReadProperty(&form);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.Error);
      // The outer error adds the object and the path, and the original one is kept inside it. The
      // original's class is checked because it differs in one case: "xZZ" fails in the number
      // conversion with an EConvertError.
      ASSERT_NE(e.InnerException(), nullptr);
      EXPECT_STREQ(e.InnerException()->ClassName(), c.InnerClass.c_str());
    }
    // The failing value has been passed over, so a caller could go on with the next record.
    if (c.Skipped) {
      EXPECT_EQ(r.Position(), data.size() - 1);
    }
  }
}

TEST_F(StreamReader, UnnamedObjectsAreNamedByTheirClassInErrors) {
  S s;
  s.sig().obj("TWidget", "").prop("X").i8(1).end().end();
  EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(s.b, nullptr); }),
            "EReadError: Error reading TWidget.X: Property X does not exist");
}

TEST_F(StreamReader, FloatPropertiesTakeIntegersAndDoublesButNotSingles) {
  struct Case {
    Bytes Value;
    double Expected;
  };
  // The multi-byte values have the low byte first. B2 02 is 0x02B2, or 690. The extended value has
  // exponent 0x4005, which is 6 above the bias 0x3FFF, and a mantissa of 0x99 / 0x80 = 1.1953125,
  // and 1.1953125 times 64 is 76.5.
  const std::vector<Case> cases = {
      {{vaInt8, 3}, 3.0},
      {{vaInt16, 0xB2, 0x02}, 690.0},
      {{vaInt64, 0, 0, 0, 0, 1, 0, 0, 0}, 4294967296.0},
      {{vaDouble, 0, 0, 0, 0, 0, 0, 0x04, 0xC0}, -2.5},
      {{vaExtended, 0, 0, 0, 0, 0, 0, 0, 0x99, 0x05, 0x40}, 76.5},
  };
  for (const Case& c : cases) {
    TTestForm form(nullptr);
    S s;
    // prop appends the name before s.b.end() is evaluated, since C++17 evaluates the object of a
    // call before its arguments. In the other order, the iterator could point into a buffer that
    // the append has replaced.
    s.prop("Ratio").b.insert(s.b.end(), c.Value.begin(), c.Value.end());
    TReader r(s.b);
    r.ReadProperty(&form);
    EXPECT_EQ(form.Ratio(), c.Expected);
  }
}

TEST_F(StreamReader, SetsIgnoreHighOrdinalsAndOrder) {
  struct Case {
    std::vector<std::string_view> Names;
    uint32_t Bits;
  };
  // Repeated names set the same bit again and f32 to f39 set none: f39, f2, f2, f1 gives 4 + 2 =
  // 6. f31 is the last one with a bit, the top bit of 0x80000001.
  const std::vector<Case> cases = {
      {{}, 0},
      {{"f0"}, 1},
      {{"F31", "f0"}, 0x80000001u},
      {{"f32"}, 0},
      {{"f39", "f2", "f2", "f1"}, 6},
  };
  for (const Case& c : cases) {
    TTestForm form(nullptr);
    // Bits set in advance show that the value replaces the old set: the empty set has to give 0,
    // not 0xF0F0.
    form.SetFlags(0xF0F0);
    S s;
    s.prop("Flags").b.push_back(vaSet);
    for (auto n : c.Names)
      s.str(n);
    s.end();
    TReader r(s.b);
    r.ReadProperty(&form);
    EXPECT_EQ(form.Flags(), c.Bits);
  }
}

TEST_F(StreamReader, EnumerationsAndBooleansTakeIdentifiers) {
  struct Case {
    const char* Prop;
    Bytes Value;
    int64_t Expected;
  };
  const std::vector<Case> cases = {
      {"Kind", S().ident("kTwo").b, 2},
      {"Kind", S().ident("KONE").b, 1},
      {"Kind", S().ident("uno").b, 1},
      {"Visible", {vaTrue}, 1},
      {"Visible", {vaFalse}, 0},
      {"Visible", S().ident("true").b, 1},
      {"Visible", S().ident("False").b, 0},
  };
  for (const Case& c : cases) {
    TTestForm form(nullptr);
    // Visible starts as true in a new form. Clearing it first means that the cases expecting 1
    // pass only if the value was really applied.
    form.SetVisible(false);
    S s;
    s.prop(c.Prop).b.insert(s.b.end(), c.Value.begin(), c.Value.end());
    TReader r(s.b);
    r.ReadProperty(&form);
    // Read through the class table, as an ordinal, so that one comparison serves both the
    // enumeration and the boolean.
    EXPECT_EQ(TTestForm::StaticClass()->FindProp(c.Prop)->GetOrd(form), c.Expected) << c.Prop;
  }
}

// ---------------------------------------------------------------------------------------------
// Collections

TEST_F(StreamReader, CollectionValues) {
  TTestForm form(nullptr);
  form.Items()->Add();
  form.Items()->Item(0)->SetCaption("kept");

  // An empty collection value leaves the items in place.
  S empty;
  empty.prop("Items").raw({vaCollection, vaNull});
  TReader r1(empty.b);
  r1.ReadProperty(&form);
  ASSERT_EQ(form.Items()->Count(), 1);
  EXPECT_EQ(form.Items()->Item(0)->Caption(), "kept");

  // Items replace the existing ones, in stream order whatever their indexes, in one update.
  form.Items()->Updates = 0;
  S full;
  full.prop("Items").raw({vaCollection});
  // The indexes 5 and 0 are in the wrong order and beyond the count on purpose. Sorting by index
  // would give b before a.
  full.i8(5).raw({vaList}).prop("Caption").string("a").end();
  full.i8(0).raw({vaList}).prop("Caption").string("b").end();
  // An item without properties, list start and end marker alone, still adds an item.
  full.raw({vaList}).end();
  full.end();
  TReader r2(full.b);
  r2.ReadProperty(&form);
  ASSERT_EQ(form.Items()->Count(), 3);
  EXPECT_EQ(form.Items()->Item(0)->Caption(), "a");
  EXPECT_EQ(form.Items()->Item(1)->Caption(), "b");
  EXPECT_EQ(form.Items()->Item(2)->Caption(), "");
  EXPECT_EQ(form.Items()->Updates, 1);
  // Every update that was begun has been ended, or later changes to the collection would go
  // unreported.
  EXPECT_EQ(form.Items()->UpdateCount(), 0);
}

TEST_F(StreamReader, ReferencesFromReplacedCollectionItemsAreDropped) {
  // The first Items record queues a reference from an item that the second record destroys.
  S s;
  s.sig().obj("TTestForm", "Form1");
  // The first end closes the item and the second the collection. Button1 does not exist yet at
  // this point, so the reference has to wait until the children have been read.
  s.prop("Items").raw({vaCollection, vaList}).prop("Buddy").ident("Button1").end().end();
  s.prop("Items").raw({vaCollection, vaList}).prop("Caption").string("new").end().end();
  s.end();
  s.obj("TButtonX", "Button1").end().end();
  s.end();
  TTestForm form(nullptr);
  ReadComponentFromBytes(s.b, &form);
  ASSERT_EQ(form.Items()->Count(), 1);
  EXPECT_EQ(form.Items()->Item(0)->Caption(), "new");
  // The reference belonged to the first item. Resolving it after that item is gone would write
  // into freed memory, and giving it to the new item would be wrong as well.
  EXPECT_EQ(form.Items()->Item(0)->Buddy(), nullptr);

  // Read three times: the second read's reference goes with its item as the first's did, and
  // the third read's own reference is resolved.
  S thrice;
  thrice.sig().obj("TTestForm", "Form1");
  for (const char* caption : {"one", "two", "three"})
    thrice.prop("Items")
        .raw({vaCollection, vaList})
        .prop("Caption")
        .string(caption)
        .prop("Buddy")
        .ident("Button1")
        .end()
        .end();
  thrice.end();
  thrice.obj("TButtonX", "Button1").end().end();
  thrice.end();
  TTestForm again(nullptr);
  ReadComponentFromBytes(thrice.b, &again);
  ASSERT_EQ(again.Items()->Count(), 1);
  EXPECT_EQ(again.Items()->Item(0)->Caption(), "three");
  EXPECT_EQ(again.Items()->Item(0)->Buddy(), again.Button1);
}

// ---------------------------------------------------------------------------------------------
// References

TEST_F(StreamReader, ReferencesResolveByPathAfterTheBody) {
  TTestForm form(nullptr);
  auto* holder = new TWidget(&form);
  holder->SetName("Holder");
  // Owned by the holder and not by the form, so looking up "Deep" in the form alone would not find
  // it. The path has to go through "Holder".
  auto* deep = new TWidget(holder);
  deep->SetName("Deep");
  form.Items()->Add();
  form.Items()->Item(0)->SetBuddy(holder);

  S s;
  s.sig().obj("TTestForm", "Form1");
  s.prop("Buddy").ident("holder.DEEP");
  // The first part of the path is found and the second is not. The reference then becomes empty
  // and does not stop at the holder.
  s.prop("Items").raw({vaCollection, vaList}).prop("Buddy").ident("Holder.Missing").end();
  s.raw({vaList}).prop("Buddy").ident("Panel1").end().end();
  s.end();
  s.obj("TWidget", "Panel1").end().end();
  s.end();
  ReadComponentFromBytes(s.b, &form);
  EXPECT_EQ(form.Buddy(), deep);
  EXPECT_EQ(form.Items()->Item(0)->Buddy(), nullptr); // no match: set to empty
  EXPECT_EQ(form.Items()->Item(1)->Buddy(), form.Panel1);

  // A name that matches nothing empties a reference that held a component.
  form.SetBuddy(deep);
  // Unlike a missing handler for an event, an unknown component name is not an error: the read
  // succeeds and the reference ends up null.
  S none;
  none.sig().obj("TTestForm", "Form1").prop("Buddy").ident("Nobody").end().end();
  ReadComponentFromBytes(none.b, &form);
  EXPECT_EQ(form.Buddy(), nullptr);

  // vaNil empties a reference at once.
  S nil;
  nil.prop("Buddy").raw({vaNil});
  TReader r(nil.b);
  r.ReadProperty(&form);
  EXPECT_EQ(form.Buddy(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Children

TEST_F(StreamReader, ChildClassLookup) {
  // TButtonX is found through the root's field without being registered; TStranger is not.
  S ok;
  ok.sig().obj("TTestForm", "Form1").end().obj("tbuttonx", "Button1").end().end().end();
  TTestForm form(nullptr);
  ReadComponentFromBytes(ok.b, &form);
  EXPECT_NE(form.Button1, nullptr);

  // Three different reasons for the same answer: TStranger is a component but is neither
  // registered nor a field's type, TPos is registered but is no component, and TThings is neither
  // registered nor a component.
  for (const char* cls : {"TStranger", "TPos", "TThings"}) {
    S bad;
    bad.sig().obj("TTestForm", "Form1").end().obj(cls, "").end().end().end();
    EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(bad.b, nullptr); }),
              std::string("EClassNotFound: Class ") + cls + " not found");
  }
}

TEST_F(StreamReader, ChildFailuresCleanUp) {
  struct Case {
    Bytes Child;
    std::string Error;
  };
  // The prefix 0xF1 says that the child exists already and is to be looked up, which fails for
  // "Ghost". The prefix 0xF4 is refused outright. The last case fails in a property, when the
  // child already exists and has its name.
  const std::vector<Case> cases = {
      {S().obj("TWidget", "1bad").end().end().b,
       "EComponentError: ''1bad'' is not a valid component name"},
      {S().obj("TWidget", "Panel1").end().end().b,
       "EComponentError: A component named Panel1 already exists"},
      {S().raw({0xF1}).obj("TWidget", "Ghost").end().end().b,
       "EReadError: Ancestor for 'Ghost' not found"},
      {S().raw({0xF4}).obj("TWidget", "Frame1").end().end().b,
       "EReadError: Invalid property value"},
      {S().obj("TWidget", "W").prop("Width").raw({vaSingle, 0, 0, 0, 0}).end().end().b,
       "EReadError: Error reading W.Width: Invalid property value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Error);
    S s;
    // Panel1 is read whole before the failing child, so there is a finished component to clean up,
    // and the second Panel1 has a name to collide with.
    s.sig().obj("TTestForm", "Form1").end().obj("TWidget", "Panel1").end().end();
    s.b.insert(s.b.end(), c.Child.begin(), c.Child.end());
    s.end();
    // Without an instance the root and everything in it are destroyed (the fixture checks that
    // no widget is left alive).
    EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(s.b, nullptr); }), c.Error);
    // With an instance, the instance survives without its reading marks and nothing is loaded.
    TTestForm form(nullptr);
    // Empties the log of the first read, so the check for "Loaded" lines below speaks of this read
    // alone.
    gLog.clear();
    EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(s.b, &form); }), c.Error);
    EXPECT_EQ(form.ComponentState() & (csLoading | csReading), 0u);
    for (int i = 0; i < form.ComponentCount(); ++i)
      EXPECT_EQ(form.Components(i)->ComponentState() & csReading, 0u);
    EXPECT_TRUE(std::none_of(gLog.begin(), gLog.end(),
                             [](const std::string& l) { return l.starts_with("Loaded"); }));
  }
}

TEST_F(StreamReader, InheritedChildrenAndChildPositions) {
  TTestForm form(nullptr);
  auto* existing = new TWidget(&form);
  existing->SetName("Base1");
  S s;
  s.sig().obj("TTestForm", "Form1").end();
  // 0xF1 marks a child that exists already. It is looked up by name without regard to case, and
  // its properties are then set on the object found.
  s.raw({0xF1}).obj("TWidget", "base1").prop("Caption").string("again").end().end();
  s.obj("TWidget", "A").end().end();
  s.obj("TWidget", "B").end().end();
  // Position 0 moves C in front of A and B, which were added before it. Without a position a child
  // stays at the end, where it was put when it got its parent.
  s.raw({0xF2, vaInt8, 0}).obj("TWidget", "C").end().end();
  s.end();
  ReadComponentFromBytes(s.b, &form);
  // Base1, A, B and C. A second Base1 would make it five.
  EXPECT_EQ(form.ComponentCount(), 4); // the inherited one was looked up, not created
  EXPECT_EQ(existing->Caption(), "again");
  EXPECT_EQ(existing->ParentWidget(), nullptr); // its parent is left as it was
  std::vector<std::string> order;
  for (TWidget* w : form.Children())
    order.push_back(w->Name());
  EXPECT_EQ(order, (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "Loaded Base1"), 1);
}

namespace {

// A component whose class name is whatever the test needs, for the writer's guards.
class TNamedAnyhow : public TComponent {
public:
  // Fills in a class table of its own with the wanted name. The parent is TComponent, so the
  // component is treated as having TComponent's properties and no others.
  explicit TNamedAnyhow(std::string className) : TComponent(nullptr) {
    info_.Name = std::move(className);
    info_.Parent = TComponent::StaticClass();
  }
  // Points into the component itself, so the class must not be used after the component is gone.
  TClass ClassType() const override { return &info_; }

private:
  TClassInfo info_;
};

} // namespace

TEST_F(StreamReader, WhenTwoFailuresApplyTheFirstReachedWins) {
  // Each stream is the form's header, then `Tail`: the form's properties, its end marker, the
  // child Panel1 and the children after it, each cut or broken where the case says.
  auto form = [](const S& tail) {
    S s;
    s.sig().obj("TTestForm", "Form1");
    s.b.insert(s.b.end(), tail.b.begin(), tail.b.end());
    return s.b;
  };
  // Closes the form's properties and adds a complete Panel1, so that what follows is read as the
  // next child and "Panel1" is a name already taken.
  auto children = [](const S& after) {
    S s;
    s.end().obj("TWidget", "Panel1").end().end();
    s.b.insert(s.b.end(), after.b.begin(), after.b.end());
    return s;
  };
  struct Case {
    const char* What;
    Bytes Stream;
    std::string Error;
  };
  // In each case two things are wrong, and the expected text tells which one the reader comes to
  // first. 0x30 stands for a value of a type the reader does not accept.
  const std::vector<Case> cases = {
      // A read-only property fails before its value is looked at.
      {"read-only, broken value after", form(S().prop("Fixed").raw({0x30, 1, 2})),
       "EReadError: Error reading Form1.Fixed: Property is read-only"},
      {"read-only, value cut", form(S().prop("Fixed").raw({vaString, 9, 'a'})),
       "EReadError: Error reading Form1.Fixed: Property is read-only"},
      {"read-only object, list cut", form(S().prop("Position").raw({vaList, vaInt8})),
       "EReadError: Error reading Form1.Position: Property is read-only"},
      // A value skipped before a failure: a failure of the skip comes first.
      {"unknown property, value cut", form(S().prop("X").raw({vaString, 5, 'a'})),
       "EReadError: Error reading Form1.X: Stream read error"},
      {"unknown set element, set cut", form(S().prop("Flags").raw({vaSet}).str("bogus").str("f1")),
       "EReadError: Error reading Form1.Flags: Stream read error"},
      // A child whose creation or naming fails: the rest of its record is skipped first.
      {"invalid child name, record cut",
       form(children(S().obj("TWidget", "1bad").prop("Caption").raw({vaString, 5, 'a'}))),
       "EReadError: Stream read error"},
      {"duplicate child name, broken value in the record",
       form(children(S().obj("TWidget", "Panel1").prop("Caption").raw({0x30}).end().end().end())),
       "EReadError: Invalid property value"},
      {"duplicate child name, record whole",
       form(children(S().obj("TWidget", "panel1").prop("Caption").string("x").end().end().end())),
       "EComponentError: A component named panel1 already exists"},
      {"unknown child class, record cut",
       form(children(S().obj("TStranger", "S1").prop("Caption").raw({vaString, 5}))),
       "EReadError: Stream read error"},
      // The end marker where a collection item's vaList belongs fails at once, whatever follows.
      {"item index then end marker, stream cut",
       form(S().prop("Items").raw({vaCollection, vaInt8, 0, vaNull})),
       "EReadError: Error reading Form1.Items: Invalid property value"},
      {"item index then end marker, records after",
       form(
           S().prop("Items").raw({vaCollection, vaInt8, 0, vaNull}).prop("Left").i8(1).end().end()),
       "EReadError: Error reading Form1.Items: Invalid property value"},
      {"item index then end marker, after an item",
       form(S().prop("Items").raw({vaCollection, vaList, vaNull, vaInt16, 1, 0, vaNull, vaNull})),
       "EReadError: Error reading Form1.Items: Invalid property value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(c.Stream, nullptr); }), c.Error);
    TTestForm instance(nullptr);
    // The same streams are read into an existing form. Which failure is reported must not depend
    // on who made the root.
    EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(c.Stream, &instance); }), c.Error);
  }
}

TEST_F(StreamReader, AFailingLoadedLeavesNothingLoading) {
  // Loaded throws for the root, for a component in the middle of the loaded list, or the last.
  struct Case {
    const char* Failing;
  };
  // Loaded runs in the order Form1, Inner, Panel1, Last, so the three cases fail at the first, at
  // a middle and at the final call.
  for (const Case& c : {Case{"Form1"}, Case{"Panel1"}, Case{"Last"}}) {
    SCOPED_TRACE(c.Failing);
    auto caption = [&](std::string_view name) {
      return name == c.Failing ? "fail when loaded" : "fine";
    };
    S s;
    s.sig().obj("TTestForm", "Form1").prop("Caption").string(caption("Form1")).end();
    s.obj("TWidget", "Panel1").prop("Caption").string(caption("Panel1")).end();
    // Inner is a child of Panel1: the first two markers close Inner, the third closes Panel1's
    // list of children.
    s.obj("TWidget", "Inner").end().end().end();
    s.obj("TWidget", "Last").prop("Caption").string(caption("Last")).end().end();
    s.end();

    // Created by the reader: everything is freed (the fixture counts the widgets).
    EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(s.b, nullptr); }),
              "EComponentError: Loaded failed");

    // Read into an instance: it and the components made for it survive, none marked loading.
    TTestForm form(nullptr);
    EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(s.b, &form); }),
              "EComponentError: Loaded failed");
    EXPECT_EQ(form.ComponentState() & (csLoading | csReading), 0u);
    // Panel1, Inner and Last all stay with the form. The failure comes after the components were
    // built, so none of them is taken away.
    ASSERT_EQ(form.ComponentCount(), 3);
    for (int i = 0; i < form.ComponentCount(); ++i)
      EXPECT_EQ(form.Components(i)->ComponentState() & (csLoading | csReading), 0u)
          << form.Components(i)->Name();
  }
}

TEST_F(StreamReader, WriterRefusesClassNamesTheReaderWouldMisread) {
  struct Case {
    size_t Length;
    std::string Error; // empty: written
  };
  // A class name's length byte is the first byte of a component record, where a reader also looks
  // for prefix bytes such as 0xF1, 0xF2 and 0xF4. 239 is 0xEF, the last value below that range,
  // and 240 is 0xF0. A length of 0 would read as the end marker.
  const std::vector<Case> cases = {
      {239, ""},
      {240, "EWriteError: Cannot write the class name TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT...: it "
            "is longer than 239 bytes"},
      {255, "EWriteError: Cannot write the class name TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT...: it "
            "is longer than 239 bytes"},
      {0, "EWriteError: Cannot write a component whose class name is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Length);
    TNamedAnyhow component(std::string(c.Length, 'T'));
    Bytes out;
    const std::string error = ErrorText([&] { out = WriteComponentToBytes(&component); });
    if (c.Error.empty()) {
      EXPECT_EQ(error, "no error");
      ASSERT_GT(out.size(), 5u);
      // The four bytes before it are the signature.
      EXPECT_EQ(out[4], c.Length); // the class name's length byte opens the record
    } else {
      EXPECT_EQ(error, c.Error);
      // A refused write must take its mark off the component again, or the component would seem to
      // be in the middle of writing from then on.
      EXPECT_EQ(component.ComponentState() & csWriting, 0u);
    }
  }
}

TEST_F(StreamReader, NamesAreFoundAndFreedThroughTheIndex) {
  // Renaming, removing and inserting keep FindComponent and the duplicate check exact.
  TTestForm form(nullptr);
  auto* a = new TWidget(&form);
  a->SetName("Alpha");
  auto* b = new TWidget(&form);
  b->SetName("Beta");
  EXPECT_EQ(form.FindComponent("ALPHA"), a);
  // A rename has to remove the old name from the index as well as add the new one. The next two
  // lines check one half each.
  a->SetName("Gamma");
  EXPECT_EQ(form.FindComponent("alpha"), nullptr);
  EXPECT_EQ(form.FindComponent("gamma"), a);
  EXPECT_EQ(ErrorText([&] { b->SetName("GAMMA"); }),
            "EComponentError: A component named GAMMA already exists");
  // The duplicate check ignores case and must not take the component for its own rival.
  b->SetName("beta"); // a change of case only
  EXPECT_EQ(form.FindComponent("BETA"), b);
  // A component inserted under a name already taken: the first keeps the name until it leaves.
  TTestForm other(nullptr);
  auto* twin = new TWidget(&other);
  twin->SetName("Gamma");
  form.InsertComponent(twin);
  EXPECT_EQ(form.FindComponent("Gamma"), a);
  // Deleting the first holder of the name has to bring the second one forward. An index that just
  // dropped the name would no longer find a component that is still there.
  delete a;
  EXPECT_EQ(form.FindComponent("Gamma"), twin);
  form.RemoveComponent(twin);
  EXPECT_EQ(form.FindComponent("Gamma"), nullptr);
  delete twin;
  // Only the component now named "beta" is left: the first was deleted and the twin was removed.
  EXPECT_EQ(form.ComponentCount(), 1);
  // A first name that is taken is refused and leaves the component unnamed.
  auto* fresh = new TWidget(&form);
  EXPECT_EQ(ErrorText([&] { fresh->SetName("BETA"); }),
            "EComponentError: A component named BETA already exists");
  EXPECT_EQ(fresh->Name(), "");
  EXPECT_EQ(form.FindComponent("Beta"), b);
  fresh->SetName("Delta");
  EXPECT_EQ(form.FindComponent("delta"), fresh);
}

namespace {

// Looks its siblings up through the owner as it goes.
class TSiblingSeeker : public TComponent {
public:
  using TComponent::TComponent;
  // This body runs before the base class's destructor, and so before the component is taken out of
  // its owner's list. Three lookups are noted per object, in the order First, Second, Third.
  ~TSiblingSeeker() override {
    for (const char* name : {"First", "Second", "Third"})
      found.push_back(Owner() ? Owner()->FindComponent(name) : nullptr);
  }
  // Static because the results are read after the objects that noted them have been freed.
  static inline std::vector<TComponent*> found;
};

} // namespace

TEST_F(StreamReader, OwnedComponentsAreFoundWhileTheOwnerFreesThem) {
  // The owner drops its name index when it starts freeing its components; the components that
  // are still there are found all the same, the ones gone are not.
  auto* owner = new TComponent(nullptr);
  TComponent* first = new TSiblingSeeker(owner);
  first->SetName("First");
  TComponent* second = new TSiblingSeeker(owner);
  second->SetName("Second");
  TComponent* third = new TSiblingSeeker(owner);
  third->SetName("Third");
  TSiblingSeeker::found.clear();
  // Three destructors with three lookups each give nine entries. When Second goes, Third is
  // already gone, so its row ends in null. When First goes, it finds itself and nothing else.
  delete owner; // most recent first: Third, Second, First
  // Each is still listed while its own destructor runs.
  const std::vector<TComponent*> expected = {first, second,  third,   // as Third goes
                                             first, second,  nullptr, // as Second goes
                                             first, nullptr, nullptr};
  EXPECT_EQ(TSiblingSeeker::found, expected);
}

// ---------------------------------------------------------------------------------------------
// Broken and hostile streams

TEST_F(StreamReader, EveryTruncationFailsWithReadError) {
  const Bytes data = RealisticForm();
  // Takes every proper prefix, from the empty stream to the one that lacks just the last byte, so
  // each kind of record in RealisticForm is cut at each of its bytes.
  for (size_t cut = 0; cut < data.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::span<const uint8_t> part(data.data(), cut);
    try {
      // If a cut stream were read without an error, the root it returned would have to be freed
      // here, or the widget count would hide the real failure behind a leak.
      delete ReadComponentFromBytes(part, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      // A cut inside a property value is reported with the object and path around it, a cut
      // elsewhere is not. BaseException goes to the original error, which has the same text in
      // both cases.
      EXPECT_EQ(e.BaseException().Message(), "Stream read error") << e.Message();
    }
    // Checked for each cut and not just at the end, so a leak is reported with the cut that caused
    // it.
    ASSERT_EQ(gLiveWidgets, liveBefore_);
  }
}

TEST_F(StreamReader, HugeLengthFieldFailsWithoutAllocating) {
  auto read = [] {
    S s;
    // The announced length is 0x7FFFFFF0, about 2 GiB, and two bytes follow. The reader has to
    // compare the length with what is left before it makes room for the data.
    s.sig().obj("TTestForm", "Form1").prop("Data").raw({vaBinary, 0xF0, 0xFF, 0xFF, 0x7F, 1, 2});
    return ErrorText([&] { ReadComponentFromBytes(s.b, nullptr); });
  };
  EXPECT_EQ(read(), "EReadError: Error reading Form1.Data: Stream read error");
#ifdef TVX_TEST_RLIMIT
  // Again in a child process whose address space cannot hold a 2 GiB buffer: an allocation of
  // the announced size would fail there with std::bad_alloc instead.
  tvx_test::ExpectWithinAddressRoom(size_t(256) << 20, [&] {
    return read() == "EReadError: Error reading Form1.Data: Stream read error";
  });
#endif
}

namespace {

// Components nested `depth` levels below the root; the innermost sets Width to -1.
Bytes NestedComponents(int depth) {
  S s;
  // The root's properties end here, and what follows is its list of children.
  s.sig().obj("TWidget", "").end();
  for (int i = 0; i < depth; ++i) {
    s.obj("TWidget", "");
    // The marker goes to the innermost component alone, whose setter then notes the stack address.
    if (i == depth - 1) s.prop("Width").i8(-1);
    s.end();
  }
  // Closes the lists of children from the inside out, one per level. The root's own list is closed
  // by the last end below, so a depth of 2 ends in three markers.
  for (int i = 0; i < depth; ++i)
    s.end();
  return s.end().b;
}

// Collections nested `depth` levels: Items, then Sub of the item, and so on; the innermost item
// has the caption "deepest".
Bytes NestedCollections(int depth) {
  S s;
  s.sig().obj("TWidget", "");
  // Each level opens a collection and its one item and leaves both open. The first collection
  // belongs to the root widget, the deeper ones to the item above them.
  for (int i = 0; i < depth; ++i) {
    s.prop(i == 0 ? "Items" : "Sub").raw({vaCollection, vaList});
    if (i == depth - 1) s.prop("Caption").string("deepest");
  }
  // Closes the item and then its collection, from the innermost level outwards. The last two
  // markers end the root's properties and its empty list of children.
  for (int i = 0; i < depth; ++i)
    s.end().end();
  return s.end().end().b;
}

// The stack grows downwards on the platforms this is built for, so the deeper frame has the lower
// address and the difference is positive. It covers the path from this function to the setter that
// saw the marker.
size_t StackUsedToDeepest(const Bytes& data) {
  // Without the reset, a stream whose marker was not reached would be measured with the address
  // left by an earlier call.
  gDeepestFrame = nullptr;
  const char* top = static_cast<const char*>(__builtin_frame_address(0));
  std::unique_ptr<TComponent> root(ReadComponentFromBytes(data, nullptr));
  EXPECT_NE(gDeepestFrame, nullptr);
  return size_t(top - static_cast<const char*>(gDeepestFrame));
}

} // namespace

TEST_F(StreamReader, NestingAtTheLimitReadsAndOneMoreFails) {
  const int limit = TReader::kMaxDepth;
  const size_t componentStack = StackUsedToDeepest(NestedComponents(limit));
  const size_t collectionStack = StackUsedToDeepest(NestedCollections(limit));
  std::printf("[   INFO   ] stack at depth %d: components %zu bytes (%zu per level), "
              "collections %zu bytes (%zu per level)\n",
              limit, componentStack, componentStack / size_t(limit), collectionStack,
              collectionStack / size_t(limit));
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  // The budget the limit was chosen for (see Reader.cpp): a quarter of a 1 MiB stack.
  EXPECT_LT(componentStack, size_t(256) << 10);
  // 256 << 10 is 262,144 bytes. The check is left out in debug and sanitizer builds, where frames
  // are much larger.
  EXPECT_LT(collectionStack, size_t(256) << 10);
#endif

  EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(NestedComponents(limit + 1), nullptr); }),
            "EReadError: Stream nested too deeply");
  try {
    // Not done through ErrorText, because each collection level adds its own "Error reading" text
    // to the message. The check takes the innermost error and the start of the outermost one.
    delete ReadComponentFromBytes(NestedCollections(limit + 1), nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.BaseException().Message(), "Stream nested too deeply");
    EXPECT_TRUE(e.Message().starts_with("Error reading TWidget.Items: "));
  }
  // Far deeper nesting fails the same way, quickly and without exhausting the stack.
  EXPECT_EQ(ErrorText([&] { ReadComponentFromBytes(NestedComponents(200000), nullptr); }),
            "EReadError: Stream nested too deeply");
}

// ---------------------------------------------------------------------------------------------
// Several resources in one read operation

namespace {

// The finder is a plain function and cannot carry data of its own, so the resources reach it
// through this pointer.
std::map<std::string, Bytes>* gResources = nullptr;

// Answers for raw data resources alone and looks the name up in upper case, so the tests must
// store their keys in upper case. An empty span means that nothing was found. A span that is
// returned views the map's own bytes and lasts as long as that entry is left unchanged.
std::span<const uint8_t> TestFinder(int type, std::string_view name) {
  if (type != RT_RCDATA_ID || !gResources) return {};
  auto it = gResources->find(UpperCase(name));
  if (it == gResources->end()) return {};
  return it->second;
}

// Installs the finder for the length of a test and removes it even when an assertion leaves the
// test early. The pointer behind it is global, so two scopes must not be alive together.
struct FinderScope {
  std::map<std::string, Bytes> resources;
  FinderScope() {
    gResources = &resources;
    SetResourceFinder(&TestFinder);
  }
  ~FinderScope() {
    // Taken out before the pointer is cleared and before the map goes, so no lookup can reach
    // resources that are being destroyed.
    SetResourceFinder(nullptr);
    gResources = nullptr;
  }
};

} // namespace

TEST_F(StreamReader, InitInheritedComponentReadsEveryClassResourceBaseFirst) {
  FinderScope scope;
  S base;
  // Top is set in this resource alone and Caption in both. Afterwards Top has to be 3 still, and
  // Caption has to come from the derived class, which shows the order of reading.
  base.sig().obj("TWidget", "Form1").prop("Caption").string("base").prop("Top").i8(3).end();
  base.obj("TWidget", "Panel1").end().end().end();
  S derived;
  derived.sig().obj("TTestForm", "Form1").prop("Caption").string("derived");
  derived.prop("Buddy").ident("Panel1").end();
  // Panel1 was created by the base resource. The prefix 0xF1 has the derived one find it again and
  // set Left on it, instead of failing on a name that is taken.
  derived.raw({0xF1}).obj("TWidget", "Panel1").prop("Left").i8(9).end().end();
  derived.obj("TButtonX", "Button1").end().end().end();
  scope.resources["TWIDGET"] = base.b;
  scope.resources["TTESTFORM"] = derived.b;

  TTestForm form(nullptr);
  // The stop class itself is left out, so TWidget and TTestForm are read, in that order.
  InitInheritedComponent(&form, TComponent::StaticClass());
  EXPECT_EQ(form.Caption(), "derived");
  EXPECT_EQ(form.Top(), 3);
  ASSERT_NE(form.Panel1, nullptr);
  EXPECT_EQ(form.Panel1->Left(), 9);
  EXPECT_EQ(form.Buddy(), form.Panel1);
  std::vector<std::string> loaded;
  for (const auto& s : gLog)
    if (s.starts_with("Loaded")) loaded.push_back(s);
  // Form1 and Panel1 are touched by both resources and still appear once. Loaded therefore has to
  // wait until the last resource has been read.
  EXPECT_EQ(loaded, (std::vector<std::string>{"Loaded Form1", "Loaded Panel1", "Loaded Button1"}));

  // Only the classes strictly below the stop class are visited.
  S alone;
  alone.sig().obj("TTestForm", "Form2").prop("Caption").string("derived").end().end();
  scope.resources["TTESTFORM"] = alone.b;
  TTestForm other(nullptr);
  // With TWidget as the stop class, the resource stored for it above is passed over, and Top keeps
  // its 0.
  InitInheritedComponent(&other, TWidget::StaticClass());
  EXPECT_EQ(other.Caption(), "derived");
  EXPECT_EQ(other.Top(), 0);
}

TEST_F(StreamReader, InitInheritedComponentWithoutResources) {
  FinderScope scope;
  TTestForm form(nullptr);
  EXPECT_EQ(ErrorText([&] { InitInheritedComponent(&form, TComponent::StaticClass()); }),
            "EResNotFound: Resource TTestForm not found");
  // A class name of 9 bytes is announced and one byte is there. The resource is found this time,
  // so the failure comes from reading it.
  scope.resources["TTESTFORM"] = {'T', 'P', 'F', '0', 9, 'T'};
  EXPECT_EQ(ErrorText([&] { InitInheritedComponent(&form, TComponent::StaticClass()); }),
            "EReadError: Stream read error");
  EXPECT_EQ(form.ComponentState() & (csLoading | csReading), 0u);
}

TEST_F(StreamReader, TextFormIsConvertedBeforeReading) {
  TTestForm source(nullptr);
  source.SetName("Form1");
  source.SetCaption("via text");
  source.Position()->SetX(12.5f);
  const std::string text = BinaryToText(WriteComponentToBytes(&source));
  ASSERT_EQ(StreamFormOf({reinterpret_cast<const uint8_t*>(text.data()), text.size()}),
            StreamForm::Text);
  TTestForm form(nullptr);
  // The text is passed in as it is: ReadComponentFromBytes recognises the form by itself and
  // converts it.
  ReadComponentFromBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, &form);
  EXPECT_EQ(form.Caption(), "via text");
  EXPECT_EQ(form.Position()->X(), 12.5f);
  // A single first byte is enough for the letters, in either case: "o" for object, "i" for
  // inherited and inline. The byte order mark needs its three bytes.
  for (const char* head : {" ", "\t", "\r", "\x0B", "o", "O", "i", "I", "\xEF\xBB\xBF"})
    EXPECT_EQ(StreamFormOf({reinterpret_cast<const uint8_t*>(head), std::strlen(head)}),
              StreamForm::Text);
  for (const char* head : {"TPF0", "\n", "x", ""})
    EXPECT_NE(StreamFormOf({reinterpret_cast<const uint8_t*>(head), std::strlen(head)}),
              StreamForm::Text);
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(StreamReader, WriterFollowsTheStoredDataRules) {
  TTestForm form(nullptr);
  form.SetName("Form1");
  form.SetLeft(690);
  form.SetCaption("Form1");
  form.Position()->SetX(160);
  form.SetFlags((1u << 5) | (1u << 0));
  form.SetColor(0xFF00FFFF);
  form.Tag2 = 3;
  auto* b = new TButtonX(&form);
  b->SetName("Button1");
  b->SetParentComponent(&form);
  form.SetBuddy(b);
  form.Items()->Add();
  form.Items()->Add();
  form.Items()->Item(1)->SetCaption("x");

  // The expected stream, written out by hand, so that a change in the order, the omission or the
  // encoding of a property shows as a difference in bytes.
  S want;
  want.sig().obj("TTestForm", "Form1");
  want.prop("Left").i16(690);
  want.prop("Top").i8(0);    // no declared default: always written
  want.prop("Ratio").ext(0); // a floating-point property without a default, likewise
  want.prop("Caption").string("Form1");
  want.prop("Color").ident("claAqua"); // the first table name of the value
  // The elements are written in the order of their ordinals, whatever order the bits were set in.
  want.prop("Flags").set({"f0", "f5"});
  want.prop("Position.X").ext(160); // Position.Y is 0 with a default: omitted
  // The first item has no caption and is still written, as a list start and an end marker. Leaving
  // it out would turn two items into one.
  want.prop("Items").raw({vaCollection, vaList, vaNull, vaList}).prop("Caption").string("x");
  // The first marker closes the second item, the second closes the collection.
  want.raw({vaNull, vaNull});
  want.prop("Buddy").ident("Button1");
  want.prop("Tag2").i8(3); // defined properties after the published ones
  want.end();
  want.obj("TButtonX", "Button1").prop("Left").i8(0).prop("Top").i8(0).prop("Ratio").ext(0);
  want.end().end();
  want.end();
  EXPECT_EQ(WriteComponentToBytes(&form), want.b);
}

TEST_F(StreamReader, WriterOutputReadsBackToTheSameObjects) {
  TTestForm form(nullptr);
  form.SetName("Form1");
  // The numbers need different sizes in the stream: -5 fits one byte, -300 below needs two, 100000
  // needs four and the value of Big eight. Negative ones among them check that the sign survives.
  form.SetLeft(-5);
  form.SetTop(100000);
  form.SetWidth(153.25f);
  form.SetRatio(1.0 / 3.0);
  // The literal is cut in two because a hexadecimal escape takes in every hexadecimal digit after
  // it: written in one piece, \x9F and the letter e would become the single escape \x9Fe.
  form.SetCaption("Gr\xC3\xBC\xC3\x9F"
                  "e");
  form.SetColor(0x7F2A96FF);
  form.SetKind(2);
  form.SetFlags(0xFFFFFFFFu);
  form.SetVisible(false);
  form.SetBig(-(int64_t(1) << 40));
  form.SetLetter(u'\u00E9');
  form.Data = {0, 255, 7};
  form.Numbers = {1, -300};
  form.WriteDesignLeft = true;
  auto* panel = new TWidget(&form);
  panel->SetName("Panel1");
  panel->SetParentComponent(&form);
  auto* inner = new TWidget(&form);
  // Owned by the form but a child of the panel, which is how a reader builds it too. The writer
  // reaches it through the panel's children.
  inner->SetParentComponent(panel);
  // 300 bytes do not fit a string with a one-byte length, so a longer form of string has to be
  // written and read back.
  inner->SetCaption(std::string(300, 'L'));
  form.SetBuddy(panel);
  TThingItem* item = static_cast<TThingItem*>(form.Items()->Add());
  item->SetBuddy(panel);
  static_cast<TThingItem*>(item->Sub()->Add())->SetCaption("nested");

  const Bytes first = WriteComponentToBytes(&form);
  TTestForm copy(nullptr);
  gLog.clear();
  ReadComponentFromBytes(first, &copy);
  // The design-position "Left" is written by the defined property and read as published.
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "Left=-5"), 2);
  // The flag is not in the stream. Without setting it the copy would write one Left record less,
  // and the comparison of the bytes would fail.
  copy.WriteDesignLeft = true;
  // Writing the copy must give the same bytes as the original, which also covers Kind and Visible,
  // not checked one by one below.
  EXPECT_EQ(WriteComponentToBytes(&copy), first);

  EXPECT_EQ(copy.Top(), 100000);
  EXPECT_EQ(copy.Width(), 153.25f);
  EXPECT_EQ(copy.Ratio(), 1.0 / 3.0);
  EXPECT_EQ(copy.Caption(), form.Caption());
  EXPECT_EQ(copy.Color(), 0x7F2A96FFu);
  EXPECT_EQ(copy.Flags(), 0xFFFFFFFFu);
  EXPECT_EQ(copy.Big(), form.Big());
  EXPECT_EQ(copy.Letter(), u'\u00E9');
  EXPECT_EQ(copy.Data, form.Data);
  EXPECT_EQ(copy.Numbers, form.Numbers);
  ASSERT_NE(copy.Panel1, nullptr);
  EXPECT_EQ(copy.Buddy(), copy.Panel1);
  ASSERT_EQ(copy.Panel1->Children().size(), 1u);
  EXPECT_EQ(copy.Panel1->Children()[0]->Caption(), std::string(300, 'L'));
  ASSERT_EQ(copy.Items()->Count(), 1);
  EXPECT_EQ(copy.Items()->Item(0)->Buddy(), copy.Panel1);
  ASSERT_EQ(copy.Items()->Item(0)->Sub()->Count(), 1);
  EXPECT_EQ(copy.Items()->Item(0)->Sub()->Item(0)->Caption(), "nested");
}

// ---------------------------------------------------------------------------------------------
// Time that grows with the stream

TEST_F(StreamReader, CollectionsReadAgainTakeLinearTime) {
  TVX_SKIP_GROWTH_UNDER_SANITIZER();
  // n records on the root: a reference, then the collection read again with one item that holds
  // a reference of its own (dropped when the next record replaces the item).
  std::map<int, Bytes> streams;
  // Builds the stream for a size when it is first asked for and keeps it. The later runs of that
  // size just read it, so the best of three is a run without the building. References into a
  // std::map stay valid when other sizes are added.
  auto stream = [&](int n) -> const Bytes& {
    Bytes& b = streams[n];
    if (!b.empty()) return b;
    S s;
    s.sig().obj("TTestForm", "Form1");
    for (int i = 0; i < n; ++i) {
      s.prop("Buddy").ident("Panel1");
      s.prop("Items").raw({vaCollection, vaList}).prop("Buddy").ident("Panel1").end().end();
    }
    // Panel1 comes after the n records, so every reference to it has to wait. A reader that
    // searched the whole waiting list at each replaced item would take time that grows with the
    // square of n.
    s.end().obj("TWidget", "Panel1").end().end().end();
    b = std::move(s.b);
    return b;
  };
  const growth::Growth g = growth::Measure("collections read again", 2000, [&](int n) {
    TTestForm form(nullptr);
    ReadComponentFromBytes(stream(n), &form);
    // A failed ASSERT leaves this lambda and not the test, so the measuring goes on and the
    // failure is reported with it.
    ASSERT_EQ(form.Items()->Count(), 1);
    ASSERT_EQ(form.Items()->Item(0)->Buddy(), form.Panel1);
  });
  // Linear work gives a ratio of about 4 and quadratic work about 16. A limit of 6 leaves room for
  // noise and memory effects and stays far below the quadratic figure.
  EXPECT_LE(g.Ratio(), 6.0);
}

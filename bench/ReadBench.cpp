// Reading component streams: a synthetic stream of about 10 MB with many components and values
// of every common kind, read by skipping, value by value, and into live objects, against a plain
// memcpy of the same bytes; the text form in both directions; and the real form definition
// TFORM1 read into live objects of the program's classes (skipped when they are not built in).
#include "rtl/Components.h"
#include "rtl/Exceptions.h"
#include "rtl/TypeInfo.h"
#include "streams/Reader.h"
#include "streams/TextForm.h"
#include "streams/Writer.h"

#ifdef TVX_BENCH_FORMS
#include "forms/Registration.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

// The heap the program holds, counted through operator new and delete while a measurement asks
// for it (outside the timed runs): in use now and the most since the measurement began.
namespace heap {
bool counting = false;
int64_t inUse = 0;
int64_t peak = 0;

void Count(void* p, bool taken) {
  const auto bytes = static_cast<int64_t>(malloc_usable_size(p));
  inUse += taken ? bytes : -bytes;
  peak = std::max(peak, inUse);
}

// What both forms of operator delete do: each frees the block itself, so that where they are
// inlined the compiler sees malloc paired with free (the sized form once called the plain one,
// which it took for a mismatched release of a malloc'ed block).
void Release(void* p) noexcept {
  if (p && counting) Count(p, false);
  std::free(p);
}
} // namespace heap

void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (heap::counting) heap::Count(p, true);
  return p;
}

void operator delete(void* p) noexcept {
  heap::Release(p);
}

void operator delete(void* p, size_t) noexcept {
  heap::Release(p);
}

namespace tvx {
namespace {

const TTypeInfo kKindType = MakeEnum("TBenchKind", {"bkNone", "bkOne", "bkTwo"});
const TTypeInfo kOptionType = MakeEnum("TBenchOption", {"boOne", "boTwo", "boThree"});
const TTypeInfo kOptionsType = MakeSet("TBenchOptions", &kOptionType);

class TBenchPoint : public TPersistent {
  TVX_DECLARE_CLASS(TBenchPoint)
public:
  float X() const { return x_; }
  void SetX(float v) { x_ = v; }
  float Y() const { return y_; }
  void SetY(float v) { y_ = v; }

private:
  float x_ = 0, y_ = 0;
};

class TBenchItem : public TComponent {
  TVX_DECLARE_CLASS(TBenchItem)
public:
  using TComponent::TComponent;
  int Tag() const { return tag_; }
  void SetTag(int v) { tag_ = v; }
  int Left() const { return left_; }
  void SetLeft(int v) { left_ = v; }
  float Width() const { return width_; }
  void SetWidth(float v) { width_ = v; }
  TBenchPoint* Position() const { return position_.get(); }
  void SetPosition(TBenchPoint*) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  int Kind() const { return kind_; }
  void SetKind(int v) { kind_ = v; }
  int64_t Color() const { return color_; }
  void SetColor(int64_t v) { color_ = v; }
  int Options() const { return options_; }
  void SetOptions(int v) { options_ = v; }

private:
  int tag_ = 0, left_ = 0, kind_ = 0, options_ = 0;
  float width_ = 0;
  bool visible_ = true;
  int64_t color_ = 0;
  std::string caption_;
  std::unique_ptr<TBenchPoint> position_ = std::make_unique<TBenchPoint>();
};

class TBenchRoot : public TComponent {
  TVX_DECLARE_CLASS(TBenchRoot)
public:
  using TComponent::TComponent;
};

TVX_BEGIN_CLASS(TBenchPoint, TPersistent)
    .Float("X", &TBenchPoint::X, &TBenchPoint::SetX)
    .Float("Y", &TBenchPoint::Y, &TBenchPoint::SetY);
TVX_END_CLASS;

TVX_BEGIN_CLASS(TBenchItem, TComponent)
    .Ord("Tag", &TBenchItem::Tag, &TBenchItem::SetTag, types::Integer, 0)
    .Ord("Left", &TBenchItem::Left, &TBenchItem::SetLeft, types::Integer)
    .Obj("Position", &TBenchItem::Position, &TBenchItem::SetPosition, TVX_CLASS_TYPE(TBenchPoint))
    .Float("Width", &TBenchItem::Width, &TBenchItem::SetWidth)
    .Str("Caption", &TBenchItem::Caption, &TBenchItem::SetCaption)
    .Bool("Visible", &TBenchItem::Visible, &TBenchItem::SetVisible, true)
    .Ord("Kind", &TBenchItem::Kind, &TBenchItem::SetKind, kKindType, 0)
    .Ord("Color", &TBenchItem::Color, &TBenchItem::SetColor, types::AlphaColor)
    .Ord("Options", &TBenchItem::Options, &TBenchItem::SetOptions, kOptionsType, 0);
TVX_END_CLASS;

TVX_BEGIN_CLASS(TBenchRoot, TComponent);
TVX_END_CLASS;

constexpr size_t kSyntheticSize = 10 << 20;

// About 10 MB: a root owning tens of thousands of components, each with ten property records.
const std::vector<uint8_t>& SyntheticStream() {
  static const std::vector<uint8_t> stream = [] {
    RegisterClasses({TBenchRoot::StaticClass(), TBenchItem::StaticClass()});
    static const char* const kKinds[] = {"bkNone", "bkOne", "bkTwo"};
    const std::string options[] = {"boOne", "boThree"};
    std::vector<uint8_t> out;
    out.reserve(kSyntheticSize + 4096);
    TWriter w(out);
    w.WriteSignature();
    w.WriteStr("TBenchRoot");
    w.WriteStr("Root");
    w.WriteListEnd();
    for (int i = 0; out.size() < kSyntheticSize; ++i) {
      w.WriteStr("TBenchItem");
      w.WriteStr("");
      w.WriteStr("Tag");
      w.WriteInteger(i);
      w.WriteStr("Left");
      w.WriteInteger(i % 1000 - 500);
      w.WriteStr("Position.X");
      w.WriteFloat(i * 0.5);
      w.WriteStr("Position.Y");
      w.WriteFloat(i % 300);
      w.WriteStr("Width");
      w.WriteFloat(153.0);
      w.WriteStr("Caption");
      w.WriteString("Item " + std::to_string(i));
      w.WriteStr("Visible");
      w.WriteBoolean(i % 2 == 0);
      w.WriteStr("Kind");
      w.WriteIdent(kKinds[i % 3]);
      w.WriteStr("Color");
      w.WriteIdent(i % 2 ? "claBlack" : "x7F2A96FF");
      w.WriteStr("Options");
      w.WriteSet(options);
      w.WriteListEnd(); // properties
      w.WriteListEnd(); // children
    }
    w.WriteListEnd(); // the root's children
    return out;
  }();
  return stream;
}

void SetBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& in = SyntheticStream();
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, in.size());
}
// The rows compared in the shapes table (memcpy, the synthetic stream into objects, the shapes)
// are measured alike: a warm-up, then five repetitions of at least half a second each, of which
// the table takes the best (other programs on the machine only ever make a run slower).
benchmark::internal::Benchmark* Compared(benchmark::internal::Benchmark* b) {
  return b->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3)->MinTime(0.5)->Repetitions(5);
}

BENCHMARK(BM_Memcpy)->Apply([](benchmark::internal::Benchmark* b) { Compared(b); });

void BM_SkipStream(benchmark::State& state) {
  const std::vector<uint8_t>& in = SyntheticStream();
  for (auto _ : state) {
    TReader r(in);
    r.ReadSignature();
    r.SkipComponent(true);
    benchmark::DoNotOptimize(r.Position());
  }
  SetBytes(state, in.size());
}
BENCHMARK(BM_SkipStream)->Unit(benchmark::kMillisecond);

// Every value read by the primitive that fits its tag, as a read routine would.
void ReadValues(TReader& r, size_t& sink) {
  while (!r.EndOfList()) {
    sink += r.ReadStr().size();
    switch (r.NextValue()) {
    case vaInt8:
    case vaInt16:
    case vaInt32:
      sink += static_cast<size_t>(r.ReadInteger());
      break;
    case vaExtended:
      sink += static_cast<size_t>(r.ReadFloat());
      break;
    case vaString:
    case vaWString:
    case vaUTF8String:
      sink += r.ReadString().size();
      break;
    case vaFalse:
    case vaTrue:
      sink += r.ReadBoolean();
      break;
    case vaIdent:
      sink += r.ReadIdent().size();
      break;
    default:
      r.SkipValue();
      break;
    }
  }
  r.ReadListEnd();
}

void BM_ReadValues(benchmark::State& state) {
  const std::vector<uint8_t>& in = SyntheticStream();
  for (auto _ : state) {
    size_t sink = 0;
    TReader r(in);
    r.ReadSignature();
    r.ReadStr();
    r.ReadStr();
    ReadValues(r, sink);
    while (!r.EndOfList()) {
      r.ReadStr();
      r.ReadStr();
      ReadValues(r, sink);
      r.ReadListEnd();
    }
    benchmark::DoNotOptimize(sink);
  }
  SetBytes(state, in.size());
}
BENCHMARK(BM_ReadValues)->Unit(benchmark::kMillisecond);

// The heap a read of `in` takes at its most (read and free) and holds once read, outside the
// timed runs; `components` receives the number of components the root owns.
struct HeapFigures {
  double PeakMB = 0;
  double HeldMB = 0;
};

template <class Read> HeapFigures MeasureHeap(Read read) {
  heap::inUse = heap::peak = 0;
  heap::counting = true;
  HeapFigures f;
  {
    std::unique_ptr<TComponent> root(read());
    f.HeldMB = double(heap::inUse) / 1e6;
  }
  f.PeakMB = double(heap::peak) / 1e6;
  heap::counting = false;
  return f;
}

TComponent* ReadSynthetic() {
  auto root = std::make_unique<TBenchRoot>(nullptr);
  TReader r(SyntheticStream());
  r.ReadRootComponent(root.get());
  return root.release();
}

const HeapFigures& SyntheticHeapFigures() {
  static const HeapFigures figures = MeasureHeap(ReadSynthetic);
  return figures;
}

// Read into live objects and freed: the same work as each shape below.
void BM_ReadIntoObjects(benchmark::State& state) {
  const std::vector<uint8_t>& in = SyntheticStream();
  auto read = ReadSynthetic;
  const HeapFigures& heapFigures = SyntheticHeapFigures();
  int components = 0;
  for (auto _ : state) {
    std::unique_ptr<TComponent> root(read());
    components = root->ComponentCount() + 1;
    root.reset();
  }
  SetBytes(state, in.size());
  state.counters["components"] = components;
  state.counters["stream_MB"] = double(in.size()) / 1e6;
  state.counters["peak_MB"] = heapFigures.PeakMB;
  state.counters["held_MB"] = heapFigures.HeldMB;
}
BENCHMARK(BM_ReadIntoObjects)->Apply([](benchmark::internal::Benchmark* b) { Compared(b); });

void BM_BinaryToText(benchmark::State& state) {
  const std::vector<uint8_t>& in = SyntheticStream();
  for (auto _ : state)
    benchmark::DoNotOptimize(BinaryToText(in).size());
  SetBytes(state, in.size());
}
BENCHMARK(BM_BinaryToText)->Unit(benchmark::kMillisecond);

void BM_TextToBinary(benchmark::State& state) {
  const std::string text = BinaryToText(SyntheticStream());
  for (auto _ : state)
    benchmark::DoNotOptimize(TextToBinary(text).size());
  SetBytes(state, text.size());
}
BENCHMARK(BM_TextToBinary)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Shapes: streams of one kind of structure each, at about 1 MB and 10 MB, read into live objects
// and freed. Their cost per byte is compared with the synthetic stream's and between the sizes.

class TShapeNode;

class TShapeItem : public TCollectionItem {
  TVX_DECLARE_CLASS(TShapeItem)
public:
  explicit TShapeItem(TCollection* c) : TCollectionItem(c) {}
  int Tag() const { return tag_; }
  void SetTag(int v) { tag_ = v; }
  TComponent* Buddy() const { return buddy_; }
  void SetBuddy(TComponent* v) { buddy_ = v; }

private:
  int tag_ = 0;
  TComponent* buddy_ = nullptr;
};

class TShapeItems : public TCollection {
  TVX_DECLARE_CLASS(TShapeItems)
public:
  explicit TShapeItems(TPersistent* owner)
      : TCollection(owner, TShapeItem::StaticClass(),
                    [](TCollection& c) { return std::make_unique<TShapeItem>(&c); }) {}
};

// A component with a parent and children (freed with its parent when it has no owner), an
// integer, a reference and a collection.
class TShapeNode : public TComponent {
  TVX_DECLARE_CLASS(TShapeNode)
public:
  explicit TShapeNode(TComponent* owner) : TComponent(owner) {}
  ~TShapeNode() override {
    while (!children_.empty())
      children_.back()->SetParentComponent(nullptr);
    if (parent_) SetParentComponent(nullptr);
  }
  int Tag() const { return tag_; }
  void SetTag(int v) { tag_ = v; }
  TComponent* Buddy() const { return buddy_; }
  void SetBuddy(TComponent* v) { buddy_ = v; }
  // Made when first asked for, as the framework's controls make their margins and padding: a
  // node costs what the synthetic stream's component costs, a block of its own and one more.
  TShapeItems* Items() const {
    if (!items_) items_ = std::make_unique<TShapeItems>(const_cast<TShapeNode*>(this));
    return items_.get();
  }
  void SetItems(TShapeItems* v) {
    if (v) Items()->Assign(*v);
  }
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return parent_; }
  void SetParentComponent(TComponent* p) override {
    if (parent_) {
      auto& list = parent_->children_;
      auto it = std::find(list.rbegin(), list.rend(), this);
      if (it != list.rend()) list.erase(std::next(it).base());
    }
    parent_ = ClassCast<TShapeNode>(p);
    if (parent_) parent_->children_.push_back(this);
  }

private:
  int tag_ = 0;
  TComponent* buddy_ = nullptr;
  mutable std::unique_ptr<TShapeItems> items_;
  TShapeNode* parent_ = nullptr;
  std::vector<TShapeNode*> children_;
};

TVX_BEGIN_CLASS(TShapeItem, TCollectionItem)
    .Ord("Tag", &TShapeItem::Tag, &TShapeItem::SetTag, types::Integer, 0)
    .Obj("Buddy", &TShapeItem::Buddy, &TShapeItem::SetBuddy, ComponentType());
TVX_END_CLASS;

TVX_BEGIN_CLASS(TShapeItems, TCollection).NoFactory();
TVX_END_CLASS;

TVX_BEGIN_CLASS(TShapeNode, TComponent)
    .Ord("Tag", &TShapeNode::Tag, &TShapeNode::SetTag, types::Integer, 0)
    .Obj("Buddy", &TShapeNode::Buddy, &TShapeNode::SetBuddy, ComponentType())
    .Obj("Items", &TShapeNode::Items, &TShapeNode::SetItems, TVX_CLASS_TYPE(TShapeItems));
TVX_END_CLASS;

enum Shape {
  kFlatNamed,
  kFlatUnnamed,
  kDeep,
  kReferences,
  kCollections,
  kCollectionsAgain,
  kFlatNamedLayouts
};

const char* const kShapeNames[] = {"flat named",        "flat unnamed", "deep",
                                   "references",        "collections",  "collections again",
                                   "flat named TLayout"};

// One record of the shape (the i-th), written by `w`.
void WriteShapeRecord(TWriter& w, Shape shape, int i) {
  const std::string name = "N" + std::to_string(i);
  switch (shape) {
  case kFlatNamed:
  case kFlatUnnamed:
    w.WriteStr("TShapeNode");
    w.WriteStr(shape == kFlatNamed ? name : "");
    w.WriteListEnd();
    w.WriteListEnd();
    return;
  case kFlatNamedLayouts:
    w.WriteStr("TLayout");
    w.WriteStr(name);
    w.WriteListEnd();
    w.WriteListEnd();
    return;
  case kDeep: // a chain 250 levels deep (the limit is 256)
    for (int d = 0; d < 250; ++d) {
      w.WriteStr("TShapeNode");
      w.WriteStr("");
      w.WriteListEnd();
    }
    for (int d = 0; d < 250; ++d)
      w.WriteListEnd();
    return;
  case kReferences: // named, each referring to the one before it and to the first
    w.WriteStr("TShapeNode");
    w.WriteStr(name);
    w.WriteStr("Buddy");
    w.WriteIdent(i == 0 ? "N0" : "N" + std::to_string(i - 1));
    w.WriteStr("Items");
    w.WriteValue(vaCollection);
    w.WriteListBegin();
    w.WriteStr("Buddy");
    w.WriteIdent("N0");
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteListEnd();
    return;
  case kCollections: // four items each
    w.WriteStr("TShapeNode");
    w.WriteStr("");
    w.WriteStr("Items");
    w.WriteValue(vaCollection);
    for (int k = 0; k < 4; ++k) {
      w.WriteListBegin();
      w.WriteStr("Tag");
      w.WriteInteger(i + k);
      w.WriteListEnd();
    }
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteListEnd();
    return;
  case kCollectionsAgain: // a property record of the root: reference, collection read again
    w.WriteStr("Buddy");
    w.WriteIdent("Target");
    w.WriteStr("Items");
    w.WriteValue(vaCollection);
    for (int k = 0; k < 2; ++k) {
      w.WriteListBegin();
      w.WriteStr("Buddy");
      w.WriteIdent("Target");
      w.WriteListEnd();
    }
    w.WriteListEnd();
    return;
  }
}

std::vector<uint8_t> ShapeStream(Shape shape, size_t size) {
  RegisterClasses({TShapeNode::StaticClass()});
  std::vector<uint8_t> out;
  out.reserve(size + 4096);
  TWriter w(out);
  w.WriteSignature();
  w.WriteStr(shape == kFlatNamedLayouts ? "TLayout" : "TShapeNode");
  w.WriteStr("Root");
  if (shape == kCollectionsAgain) {
    for (int i = 0; out.size() < size; ++i)
      WriteShapeRecord(w, shape, i);
    w.WriteListEnd();
    w.WriteStr("TShapeNode");
    w.WriteStr("Target");
    w.WriteListEnd();
    w.WriteListEnd();
  } else {
    w.WriteListEnd();
    for (int i = 0; out.size() < size; ++i)
      WriteShapeRecord(w, shape, i);
  }
  w.WriteListEnd();
  return out;
}

// Each shape's stream at each size, and its heap figures. All are made before any benchmark
// runs (PrepareShapes), so that what stays in the heap for the whole run lies at its bottom in
// the same order every time, and each row's reads take their memory from the same free space
// whichever rows ran before them.
struct Prepared {
  std::vector<uint8_t> Stream;
  HeapFigures Heap;
};
std::map<std::pair<int, size_t>, Prepared>& PreparedShapes() {
  static std::map<std::pair<int, size_t>, Prepared> prepared;
  return prepared;
}

constexpr Shape kShapes[] = {kFlatNamed,        kFlatUnnamed,     kDeep, kReferences, kCollections,
                             kCollectionsAgain, kFlatNamedLayouts};
constexpr int kShapeSizesMB[] = {1, 10};

void PrepareShapes() {
  SyntheticStream();
  SyntheticHeapFigures();
#ifdef TVX_BENCH_FORMS
  RegisterAllClasses();
#endif
  for (Shape shape : kShapes)
    for (int mb : kShapeSizesMB) {
#ifndef TVX_BENCH_FORMS
      if (shape == kFlatNamedLayouts) continue;
#endif
      Prepared& p = PreparedShapes()[{shape, size_t(mb) << 20}];
      p.Stream = ShapeStream(shape, size_t(mb) << 20);
    }
  for (auto& [key, p] : PreparedShapes()) {
    const std::vector<uint8_t>& bytes = p.Stream;
    p.Heap = MeasureHeap([&bytes] { return ReadComponentFromBytes(bytes, nullptr); });
  }
}

void BM_Shape(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const size_t size = static_cast<size_t>(state.range(1)) << 20;
  auto at = PreparedShapes().find({shape, size});
  if (at == PreparedShapes().end()) {
    state.SkipWithError("built without the program's classes");
    return;
  }
  const std::vector<uint8_t>& in = at->second.Stream;
  const HeapFigures& heapFigures = at->second.Heap;
  // The synthetic stream is read between the shape's reads, as often as keeps the two times
  // about equal, and the cost per byte of each is summed apart: the ratio of the two is measured
  // side by side at the same moments, so a stretch when the machine is slower (this one has
  // stretches 1.5 times slower, minutes long) weighs on both alike. The row's own time is the
  // shape's alone (manual time).
  using Clock = std::chrono::steady_clock;
  const std::vector<uint8_t>& synthetic = SyntheticStream();
  double shapeSeconds = 0, syntheticSeconds = 0, syntheticReads = 0;
  int components = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::unique_ptr<TComponent> root(ReadComponentFromBytes(in, nullptr));
    components = root->ComponentCount() + 1;
    root.reset();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(took);
    shapeSeconds += took;
    while (syntheticSeconds < shapeSeconds) {
      const auto from = Clock::now();
      std::unique_ptr<TComponent>(ReadSynthetic()).reset();
      syntheticSeconds += std::chrono::duration<double>(Clock::now() - from).count();
      syntheticReads += 1;
    }
  }
  SetBytes(state, in.size());
  state.SetLabel(kShapeNames[shape]);
  state.counters["components"] = components;
  if (syntheticReads > 0 && state.iterations() > 0)
    state.counters["x_synthetic"] =
        (shapeSeconds / double(state.iterations()) / double(in.size())) /
        (syntheticSeconds / syntheticReads / double(synthetic.size()));
  state.counters["stream_MB"] = double(in.size()) / 1e6;
  state.counters["peak_MB"] = heapFigures.PeakMB;
  state.counters["held_MB"] = heapFigures.HeldMB;
}
BENCHMARK(BM_Shape)
    ->ArgsProduct({{std::begin(kShapes), std::end(kShapes)},
                   {std::begin(kShapeSizesMB), std::end(kShapeSizesMB)}})
    ->Apply([](benchmark::internal::Benchmark* b) { Compared(b)->UseManualTime(); });

#ifdef TVX_BUILT_TFORM1

const std::vector<uint8_t>& Tform1() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in(TVX_BUILT_TFORM1, std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  }();
  return bytes;
}

void BM_SkipTform1(benchmark::State& state) {
  const std::vector<uint8_t>& in = Tform1();
  if (in.empty()) {
    state.SkipWithError("TFORM1 has not been built");
    return;
  }
  for (auto _ : state) {
    TReader r(in);
    r.ReadSignature();
    r.SkipComponent(true);
    benchmark::DoNotOptimize(r.Position());
  }
  SetBytes(state, in.size());
}
BENCHMARK(BM_SkipTform1);

#ifdef TVX_BENCH_FORMS
// The form as the program reads it: TForm1 with its window (headless), the edit field and the
// style book, which loads its current style container when the read ends.
void BM_ReadTform1IntoObjects(benchmark::State& state) {
  const std::vector<uint8_t>& in = Tform1();
  if (in.empty()) {
    state.SkipWithError("TFORM1 has not been built");
    return;
  }
  RegisterAllClasses();
  for (auto _ : state) {
    std::unique_ptr<TComponent> form(ReadComponentFromBytes(in, nullptr));
    benchmark::DoNotOptimize(form.get());
  }
  SetBytes(state, in.size());
}
BENCHMARK(BM_ReadTform1IntoObjects)->Unit(benchmark::kMicrosecond);
#endif

#endif // TVX_BUILT_TFORM1

} // namespace
} // namespace tvx

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Freed memory stays in the process for every benchmark alike, as in the growth tests. By
  // default the allocator hands large freed regions back to the system above a threshold it
  // adjusts as it goes, so a run whose objects take hundreds of MB would pay for fresh pages on
  // every iteration and a smaller one would not.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest it accepts
#endif
  benchmark::Initialize(&argc, argv);
  tvx::PrepareShapes();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Reading component streams: a synthetic stream of about 10 MB with many components and values
// of every common kind, read by skipping, value by value, and into live objects, against a plain
// memcpy of the same bytes; the text form in both directions; and the real form definition
// TFORM1 read into live objects of the program's classes (skipped when they are not built in).
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "rtl/TypeInfo.h"
#include "streams/Reader.h"
#include "streams/TextForm.h"
#include "streams/Writer.h"

#ifdef TVX_BENCH_FORMS
#include "forms/Registration.h"
#endif

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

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

void BM_ReadIntoObjects(benchmark::State& state) {
  const std::vector<uint8_t>& in = SyntheticStream();
  int components = 0;
  for (auto _ : state) {
    auto root = std::make_unique<TBenchRoot>(nullptr);
    TReader r(in);
    r.ReadRootComponent(root.get());
    components = root->ComponentCount();
    state.PauseTiming();
    root.reset();
    state.ResumeTiming();
  }
  SetBytes(state, in.size());
  state.counters["components"] = components;
}
BENCHMARK(BM_ReadIntoObjects)->Unit(benchmark::kMillisecond);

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

BENCHMARK_MAIN();

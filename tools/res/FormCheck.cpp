#include "FormCheck.h"

#include "forms/Registration.h"
#include "rtl/Names.h"
#include "rtl/TypeInfo.h"
#include "streams/Colors.h"
#include "streams/Reader.h"
#include "ui/Forms.h"

#include <algorithm>
#include <cstdio>

namespace tvx::restool {

namespace {

// ---------------------------------------------------------------------------------------------
// Places of the records in the text

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// Text is a view into the scanned text, so a token must not outlive it.
struct Tok {
  bool Ident = false;
  bool Equals = false;
  bool First = false; // the first token of its line
  std::string_view Text;
  TTextPlace Place;
};

// The tokens of an already compiled text, just enough to find its records: names, '=' and the
// first token of each line; strings, comments and binary blocks are passed over.
std::vector<Tok> Tokens(std::string_view s) {
  std::vector<Tok> out;
  size_t i = 0, lineStart = 0;
  int line = 1;
  bool first = true;
  // A byte order mark is skipped and lineStart moves with it, so the first character after it is
  // still column 1.
  if (s.substr(0, 3) == "\xEF\xBB\xBF") i = lineStart = 3;
  // Columns count bytes from 1: with lineStart 10, a token at offset 12 is in column 3.
  auto place = [&](size_t at) { return TTextPlace{line, static_cast<int>(at - lineStart) + 1}; };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++i;
      ++line;
      lineStart = i;
      first = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < s.size() && s[i] != '\n')
        ++i;
      continue;
    }
    Tok t;
    t.First = first;
    // Taken before the token is consumed, since a binary block may move line and lineStart on.
    t.Place = place(i);
    first = false;
    size_t start = i;
    if (IsIdentStart(c)) {
      // A dot joins two names only when a name follows it, so a path such as Font.Color is one
      // token and the '=' after it is the very next one.
      while (i < s.size() &&
             (IsIdentChar(s[i]) || (s[i] == '.' && i + 1 < s.size() && IsIdentStart(s[i + 1]))))
        ++i;
      t.Ident = true;
    } else if (c == '"') {
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      // A line break always does, and it is left for the main loop to count.
      for (++i; i < s.size() && s[i] != '"' && s[i] != '\n'; ++i)
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n') ++i;
      if (i < s.size() && s[i] == '"') ++i;
    } else if (c == '{') {
      while (i < s.size() && s[i] != '}') {
        if (s[i] == '\n') {
          ++line;
          // Keeps columns right for what follows the closing brace on its line. Such a token is
          // not marked as first, because the block began the line's tokens.
          lineStart = i + 1;
        }
        ++i;
      }
      if (i < s.size()) ++i;
    } else if ((c >= '0' && c <= '9') || c == '-') {
      // A sign is taken inside a number only right after e or E, so 1.5e-3 is one token.
      ++i;
      while (i < s.size() &&
             (IsIdentChar(s[i]) || s[i] == '.' ||
              ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
        ++i;
    } else {
      t.Equals = c == '=';
      ++i;
    }
    t.Text = s.substr(start, i - start);
    out.push_back(t);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The records of the compiled stream

struct Record {
  size_t Offset = 0;
  bool Header = false;
  std::string Class, Name;         // headers
  std::string Path;                // properties
  int Component = -1;              // properties of a component record: index of its header record
  std::vector<std::string> Idents; // an identifier or the elements of a set value
  bool IsIdent = false, IsSet = false, IsString = false;
  std::string Text; // a string value
  TTextPlace Place;
};

class RecordWalker {
public:
  explicit RecordWalker(std::span<const uint8_t> bytes) : r_(bytes) {}
  std::vector<Record> Walk() {
    r_.ReadSignature();
    Component();
    return std::move(out_);
  }

private:
  void Component() {
    Record h;
    h.Offset = r_.Position();
    h.Header = true;
    TFilerFlags flags = 0;
    int pos = 0;
    r_.ReadPrefix(flags, pos);
    h.Class = r_.ReadStr();
    h.Name = r_.ReadStr();
    const int index = static_cast<int>(out_.size());
    out_.push_back(std::move(h));
    while (!r_.EndOfList())
      Property(index);
    r_.ReadListEnd();
    while (!r_.EndOfList())
      Component();
    r_.ReadListEnd();
  }
  void Property(int component) {
    Record p;
    p.Offset = r_.Position();
    p.Path = r_.ReadStr();
    p.Component = component;
    const size_t index = out_.size();
    out_.push_back(std::move(p));
    switch (r_.NextValue()) {
    case vaIdent:
      out_[index].IsIdent = true;
      out_[index].Idents.push_back(r_.ReadIdent());
      break;
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
      out_[index].IsString = true;
      out_[index].Text = r_.ReadString();
      break;
    case vaSet:
      r_.ReadValue();
      out_[index].IsSet = true;
      for (std::string e; !(e = r_.ReadStr()).empty();)
        out_[index].Idents.push_back(e);
      break;
    case vaCollection:
      r_.ReadValue();
      while (!r_.EndOfList()) {
        const TValueType t = r_.NextValue();
        if (t == vaInt8 || t == vaInt16 || t == vaInt32 || t == vaInt64) r_.SkipValue();
        r_.ReadListBegin();
        while (!r_.EndOfList())
          Property(-1);
        r_.ReadListEnd();
      }
      r_.ReadListEnd();
      break;
    default:
      r_.SkipValue();
    }
  }

  TReader r_;
  std::vector<Record> out_;
};

// ---------------------------------------------------------------------------------------------

bool IsCreatableComponent(TClass cls) {
  // A registered class without a Create function counts as not found, since no object could be
  // made of it.
  return cls && cls->Create && cls->InheritsFrom(TComponent::StaticClass());
}

// The class a child record names, found as the reader finds it: the classes of the root's
// fields first, then the registry.
TClass ChildClass(TClass rootClass, std::string_view name) {
  for (TClass c = rootClass; c; c = c->Parent)
    for (const TFieldInfo& f : c->Fields)
      if (f.ClassType && SameText(f.ClassType->Name, name)) return f.ClassType;
  TClass found = FindClass(name);
  return IsCreatableComponent(found) ? found : nullptr;
}

// The published property a path names, through nested objects by their declared classes.
const TPropInfo* PropertyOfPath(TClass cls, std::string_view path) {
  for (;;) {
    if (!cls) return nullptr;
    const size_t dot = path.find('.');
    // For Font.Color the first round finds Font and moves to its declared class, the second looks
    // up Color there. Without a dot the whole path is the name.
    const TPropInfo* p = cls->FindProp(path.substr(0, dot));
    if (!p || dot == std::string_view::npos) return p;
    if (p->Kind() != TTypeKind::Class || !p->Type) return nullptr;
    cls = p->Type->ClassType;
    path = path.substr(dot + 1);
  }
}

// The edit distance of two names, letter case ignored (rows of the classic table, two at a time).
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    prev[j] = j;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = prev[j - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, change});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// The candidate nearest to a misspelt `word`, when it is near enough to be what was meant (at
// most a third of its letters differ, at least one may); empty otherwise. Names are at most 255
// bytes, so the cost stays small.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  if (word.empty() || word.size() > 255) return {};
  const size_t limit = std::max<size_t>(1, word.size() / 3);
  std::string best;
  size_t bestDistance = limit + 1;
  for (const std::string& c : candidates) {
    if (c.size() > 255 || SameText(c, word)) continue;
    const size_t d = Distance(word, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

// "; did you mean X?" after a message, or nothing.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string near = Nearest(word, candidates);
  return near.empty() ? std::string() : "; did you mean " + near + "?";
}

// The names of every published property of a class and its ancestors.
std::vector<std::string> PropertyNames(TClass cls) {
  std::vector<std::string> out;
  if (cls)
    for (const TPropInfo* p : cls->AllProps())
      out.push_back(p->Name);
  return out;
}

// The classes a child record may name: those of the root's fields, and the registered ones.
std::vector<std::string> ClassNames(TClass rootClass) {
  std::vector<std::string> out;
  for (TClass c = rootClass; c; c = c->Parent)
    for (const TFieldInfo& f : c->Fields)
      if (f.ClassType) out.push_back(f.ClassType->Name);
  for (TClass c : RegisteredClasses())
    if (c->Create && c->InheritsFrom(TComponent::StaticClass())) out.push_back(c->Name);
  return out;
}

// How a colour is written, for a value that is none.
constexpr const char* kColourForms =
    "a colour is a name such as claBlue (or the short clBlue), or x and eight hexadecimal "
    "digits, alpha first, such as xFF2060C0";

// A colour property given a value that is no colour: an identifier that names none, or a
// string.
bool CheckColour(const Record& rec, TClass cls, std::string& message) {
  const TPropInfo* prop = PropertyOfPath(cls, rec.Path);
  if (!prop || prop->Type != &types::AlphaColor) return true;
  std::vector<std::string> names;
  for (const TColorName& c : ColorNames())
    names.push_back(c.Name);
  auto suggestion = [&](const std::string& word) -> std::string {
    // "Blue" and "blue" mean claBlue; a misspelt name means the nearest one.
    std::string near;
    for (const std::string& n : names)
      if (near.empty() && (SameText(n, "cla" + word) || SameText(n, "cl" + word))) near = n;
    if (near.empty()) near = Nearest(word, names);
    return near.empty() ? std::string() : " (did you mean " + near + "?)";
  };
  if (rec.IsIdent && !IdentToAlphaColor(rec.Idents[0])) {
    message = Format("%s: '%s' is not a colour%s: %s",
                     {rec.Path, rec.Idents[0], suggestion(rec.Idents[0]), kColourForms});
    return false;
  }
  if (rec.IsString) {
    message = Format("%s: the string \"%s\" is not a colour%s: %s",
                     {rec.Path, rec.Text, suggestion(rec.Text), kColourForms});
    return false;
  }
  return true;
}

// The misspelt segment of a property path that names no published property, with the names of
// the class it was looked up in; false when every segment is published.
bool MissingSegment(TClass cls, std::string_view path, std::string& segment,
                    std::vector<std::string>& names) {
  for (;;) {
    if (!cls) return false;
    const size_t dot = path.find('.');
    segment = std::string(path.substr(0, dot));
    const TPropInfo* p = cls->FindProp(segment);
    if (!p) {
      names = PropertyNames(cls);
      return true;
    }
    if (dot == std::string_view::npos || p->Kind() != TTypeKind::Class || !p->Type) return false;
    cls = p->Type->ClassType;
    path = path.substr(dot + 1);
  }
}

// How the reader names a record's component in its failures: by its name, or by its class
// when it has none.
std::string NameInErrors(const std::vector<Record>& records, const Record& rec) {
  const Record& header = records[static_cast<size_t>(rec.Component)];
  return header.Name.empty() ? header.Class : header.Name;
}

// An event naming a handler the form's class does not declare (or one with other arguments):
// the reader's failure, with the handlers that are there.
bool CheckHandler(const Record& rec, TClass cls, TClass rootClass, const std::string& component,
                  std::string& message) {
  const TPropInfo* prop = PropertyOfPath(cls, rec.Path);
  if (!prop || prop->Kind() != TTypeKind::Method || !rec.IsIdent) return true;
  const std::string& name = rec.Idents[0];
  const TMethodInfo* method = rootClass ? rootClass->FindMethod(name) : nullptr;
  if (method && prop->Signature && method->Signature == *prop->Signature) return true;
  std::string why;
  if (method) {
    why = Format("%s does not take the arguments of a %s", {method->Name, prop->Type->Name});
  } else {
    std::vector<std::string> names;
    for (TClass c = rootClass; c; c = c->Parent)
      for (const TMethodInfo& m : c->Methods)
        names.push_back(m.Name);
    why =
        Format("%s declares no method %s%s", {rootClass ? rootClass->Name : std::string("the form"),
                                              name, DidYouMean(name, names)});
  }
  message = Format(msg::PropertyException, {component, component.empty() ? "" : ".", rec.Path,
                                            std::string(msg::InvalidPropertyValue) + "; " + why});
  return false;
}

std::string ValueNames(const TTypeInfo& type) {
  std::string s;
  for (const std::string& n : type.Names)
    s += (s.empty() ? "" : ", ") + n;
  return s;
}

// An identifier that is no value of the enumeration (or set element type) of its property.
bool CheckIdentifiers(const Record& rec, TClass cls, std::string& message) {
  const TPropInfo* prop = PropertyOfPath(cls, rec.Path);
  if (!prop || !prop->Type) return true;
  const TTypeInfo* type = nullptr;
  if (rec.IsIdent && prop->Kind() == TTypeKind::Enumeration) type = prop->Type;
  if (rec.IsSet && prop->Kind() == TTypeKind::Set) type = prop->Type->ElemType;
  if (!type) return true;
  for (const std::string& ident : rec.Idents)
    if (type->OrdinalOf(ident) < 0) {
      message =
          Format("%s: '%s' is not a value of %s (%s)%s",
                 {rec.Path, ident, type->Name, ValueNames(*type), DidYouMean(ident, type->Names)});
      return false;
    }
  return true;
}

// "Line 3, column 9: what" of the text form's faults.
bool SplitParserMessage(const std::string& m, TFormFinding& f) {
  int line = 0, column = 0, used = 0;
  if (std::sscanf(m.c_str(), "Line %d, column %d: %n", &line, &column, &used) < 2 || used == 0)
    return false;
  f.Line = line;
  f.Column = column;
  f.Message = "EParserError: " + m.substr(static_cast<size_t>(used));
  return true;
}

bool InheritsFrom(TClass cls, TClass ancestor) {
  for (; cls; cls = cls->Parent)
    if (cls == ancestor) return true;
  return false;
}

} // namespace

bool TFormCheck::HasError() const {
  for (const TFormFinding& f : Findings)
    if (f.Error) return true;
  return false;
}

std::string FormatFinding(const std::string& file, const TFormFinding& f) {
  // Gives lines such as form.txt:3:9: error: followed by the message.
  return file + ":" + std::to_string(f.Line) + ":" + std::to_string(f.Column) +
         (f.Error ? ": error: " : ": warning: ") + f.Message;
}

std::vector<TTextPlace> RecordPlaces(std::string_view text) {
  std::vector<Tok> toks = Tokens(text);
  std::vector<TTextPlace> out;
  for (size_t i = 0; i < toks.size(); ++i) {
    const Tok& t = toks[i];
    if (!t.First || !t.Ident) continue;
    // A record line starts with a name followed by '=', or with one of the three words that open a
    // component. Other first tokens, such as the word closing a component, are no records.
    const bool assigns = i + 1 < toks.size() && toks[i + 1].Equals;
    if (assigns || SameText(t.Text, "object") || SameText(t.Text, "inherited") ||
        SameText(t.Text, "inline"))
      out.push_back(t.Place);
  }
  return out;
}

TFormCheck CheckFormText(std::string_view text, const TTextFileLoader& loader,
                         const TFormCheckOptions& options) {
  RegisterAllClasses();
  TFormCheck result;
  auto fail = [&](TTextPlace at, std::string message) {
    result.Findings.push_back({true, at.Line, at.Column, std::move(message)});
  };
  try {
    result.Binary = TextToBinary(text, loader);
  } catch (const EParserError& e) {
    TFormFinding f;
    if (!SplitParserMessage(e.Message(), f)) f.Message = "EParserError: " + e.Message();
    result.Findings.push_back(f);
    return result;
  }

  std::vector<Record> records = RecordWalker(result.Binary).Walk();
  const std::vector<TTextPlace> places = RecordPlaces(text);
  if (places.size() == records.size())
    for (size_t i = 0; i < records.size(); ++i)
      records[i].Place = places[i];

  // Classes first: an unknown one would stop the read at its record with no better place.
  TClass rootClass = FindClass(records[0].Class);
  std::unique_ptr<TComponent> plain;
  if (!IsCreatableComponent(rootClass)) {
    if (!options.PlainFormForUnknownClass) {
      fail(records[0].Place, Format("EClassNotFound: Class %s not found", {records[0].Class}));
      return result;
    }
    result.Findings.push_back(
        {false, records[0].Place.Line, records[0].Place.Column,
         Format("class %s is not known here: shown as a plain form", {records[0].Class})});
    rootClass = TForm::StaticClass();
    plain.reset(static_cast<TComponent*>(rootClass->Create(nullptr)));
  }
  std::vector<TClass> classes(records.size(), nullptr);
  for (size_t i = 0; i < records.size(); ++i) {
    if (!records[i].Header) continue;
    classes[i] = i == 0 ? rootClass : ChildClass(rootClass, records[i].Class);
    if (!classes[i])
      fail(records[i].Place,
           Format("EClassNotFound: Class %s not found%s",
                  {records[i].Class, DidYouMean(records[i].Class, ClassNames(rootClass))}));
  }
  for (const Record& rec : records) {
    std::string message;
    if (rec.Header || rec.Component < 0) continue;
    TClass cls = classes[static_cast<size_t>(rec.Component)];
    if (cls && (!CheckIdentifiers(rec, cls, message) || !CheckColour(rec, cls, message) ||
                !CheckHandler(rec, cls, rootClass, NameInErrors(records, rec), message)))
      fail(rec.Place, "EReadError: " + message);
  }
  if (result.HasError()) return result;

  // The read itself, by the program's reader: a failure is placed at the record it stopped in.
  TReader reader(result.Binary);
  std::unique_ptr<TComponent> root;
  try {
    TComponent* read = reader.ReadRootComponent(plain.get());
    plain.release(); // now `root`'s
    root.reset(read);
  } catch (const Exception& e) {
    const Record* last = &records[0];
    for (const Record& rec : records)
      if (rec.Offset < reader.Position()) last = &rec;
    // A property that does not exist: the published name nearest to it, when one is near.
    std::string hint;
    std::string segment;
    std::vector<std::string> names;
    if (!last->Header && last->Component >= 0 &&
        MissingSegment(classes[static_cast<size_t>(last->Component)], last->Path, segment, names) &&
        e.Message().find(Format(msg::UnknownProperty, {segment})) != std::string::npos)
      hint = DidYouMean(segment, names);
    fail(last->Place, std::string(e.ClassName()) + ": " + e.Message() + hint);
    return result;
  }

  // Bindings: by name, to the published fields of the form's class.
  if (dynamic_cast<TCommonCustomForm*>(root.get())) {
    auto placeOf = [&](const std::string& name) {
      for (const Record& rec : records)
        if (rec.Header && SameText(rec.Name, name)) return rec.Place;
      return records[0].Place;
    };
    for (TClass cls = rootClass; cls; cls = cls->Parent)
      for (const TFieldInfo& f : cls->Fields) {
        TComponent* c = root->FindComponent(f.Name);
        const std::string field = std::string(rootClass->Name) + "." + f.Name;
        if (!c)
          result.Findings.push_back(
              {false, records[0].Place.Line, records[0].Place.Column,
               Format("field %s stays empty: no component is named %s", {field, f.Name})});
        else if (f.ClassType && !InheritsFrom(c->ClassType(), f.ClassType))
          fail(placeOf(c->Name()), Format("field %s cannot hold %s: it is a %s, not a %s",
                                          {field, c->Name(), c->ClassName(), f.ClassType->Name}));
      }
    for (int i = 0; i < root->ComponentCount(); ++i) {
      const TComponent* c = root->Components(i);
      if (c->Name().empty() || rootClass->FindField(c->Name())) continue;
      const TTextPlace at = placeOf(c->Name());
      result.Findings.push_back(
          {false, at.Line, at.Column,
           Format("component %s (%s) fills no field: %s has no published field %s",
                  {c->Name(), c->ClassName(), rootClass->Name, c->Name()})});
    }
  }
  if (options.KeepObjects && !result.HasError()) result.Root = std::move(root);
  return result;
}

} // namespace tvx::restool

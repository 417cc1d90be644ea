// Runs the real program up to its loop on the headless backend.
#pragma once

#include "forms/Unit1.h"
#include "platform/headless/HeadlessPlatform.h"
#include "styles/StyleManager.h"
#include "ui/Application.h"

#include <gtest/gtest.h>

namespace tvx::testing {

using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessWindow;

class AppFixture : public ::testing::Test {
protected:
  // Starts the program: Initialize, CreateForm(Form1), the part of Run before the loop, and the
  // first paint.
  void Start(float scale = 1.0f, platform::OsVersion version = {10, 0}) {
    hp = &platform::headless::ResetHeadlessPlatform();
    hp->SetDisplayScale(scale);
    hp->SetOsVersion(version);
    styles::ResetDefaultStyle();
    Application = new TApplication(nullptr);
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->BeginRun();
    window = static_cast<HeadlessWindow*>(Form1->Handle());
    Pump();
  }
  void TearDown() override {
    other.reset();
    delete Application;
    Application = nullptr;
    Form1 = nullptr;
  }
  // Handles everything queued and paints what is invalid.
  void Pump() {
    Application->ProcessMessages();
    window->PaintNow();
  }
  // The field's logical client position of a point in the field's own coordinates.
  static TPointF InField(float x, float y) { return {160 + x, 112 + y}; }
  TAlphaColor PixelInField(float x, float y) { return window->PixelAtLogical(InField(x, y)); }

  // The user switches to another program's window, and back to the form's.
  void SwitchAway() {
    if (!other) other = hp->CreateWindow();
    other->Show();
    other->Activate();
  }
  void SwitchBack() { window->Activate(); }

  HeadlessPlatform* hp = nullptr;
  HeadlessWindow* window = nullptr;
  std::unique_ptr<platform::Window> other; // another program's window
};

} // namespace tvx::testing

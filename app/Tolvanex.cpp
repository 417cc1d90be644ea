// The main program: initialise the application, request the main form, run, end.
#include "forms/Unit1.h"
#include "ui/Application.h"

TVX_PROGRAM {
  using namespace tvx;
  Application->Initialize();
  Application->CreateForm(Form1);
  Application->Run();
  Halt();
}

// The main program: initialise the application, request the forms in the order they are to be
// created, run the loop, end. The first form requested becomes the main form: closing it ends
// the program; closing the second only hides it.
#include "Unit1.h"
#include "Unit2.h"
#include "ui/Application.h"

TVX_PROGRAM {
  using namespace twoforms;
  tvx::Application->Initialize();
  tvx::Application->CreateForm(Form1);
  tvx::Application->CreateForm(Form2);
  tvx::Application->Run();
  tvx::Halt();
}

// The install sequence, run by the window's timer one interval after a paint.
//
// For now the tick only disarms the timer; the sequence itself (payload to a temporary
// archive, extraction, shortcuts, progress and status) comes with the install work.
#include "Unit1/Unit1.h"

void TForm1::Timer1Timer(ui::Object* /*Sender*/) { Timer1->SetEnabled(false); }

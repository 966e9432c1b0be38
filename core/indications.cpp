// SPDX-License-Identifier: GPL-3.0-or-later
// The seven indication lines, one writer each, for the controls to call.
#include "core/indications.h"

#include "core/output.h"

void LockInterface() {
    WriteIndicationLine(TextLocked);
}

void UnlockInterface() {
    WriteIndicationLine(TextUnlocked);
}

void Alert1Interface() {
    WriteIndicationLine(TextAlert1);
}

void Alert2Interface() {
    WriteIndicationLine(TextAlert2);
}

void Alert3Interface() {
    WriteIndicationLine(TextAlert3);
}

void LightOnInterface() {
    WriteIndicationLine(TextLightOn);
}

void LightOffInterface() {
    WriteIndicationLine(TextLightOff);
}

#pragma once
// Text fields editable through the accessible interface. Qt Quick offers a text field's text
// to an assistive technology but no way to change it (no editable-text interface), so a
// reader, a switch or voice control cannot type, delete or replace there. This adds that
// interface to every editable TextInput and TextEdit (TextField and TextArea included) and
// leaves everything else about the field as Qt Quick reports it.
//
// Edits go through the item's own insert() and remove(), as typing does: its maximum
// length, validator and input mask hold, and textChanged fires for the app's own filters.

namespace platform {

// Once, after the Qt Quick library is loaded (it installs its own accessibility at load);
// later calls do nothing.
void installEditableTextAccess();

} // namespace platform

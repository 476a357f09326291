#pragma once
// Qt's own texts (the buttons of message boxes, the file dialogs, the
// context menus of text boxes) in the console's language.

namespace pelmora {

// In Russian, loads Qt's Russian translations (qtbase_ru.qm from Qt's
// translations folder) into the application; in English, removes them.
// Returns false when Russian is chosen and the translations are missing.
bool installQtTranslations();

}  // namespace pelmora

// The user-interface answers to the engines' questions.
#pragma once

// Installs the message-box replace question ("Overwrite <name>?", Yes/No/Cancel, title "KAZMO-Zip")
// into the unzip bridge. The main window calls it once at start-up.
void InstallEnginePrompts();

#pragma once
// Makes the playback panes' NVR and cloud players the program's own. UI
// thread, once at start-up.
void BindRecordPlayers();

#pragma once
// The alarm journals' two view choices ("Единая таблица", "Скрыть норму"), kept per user and
// per program installation in <user data>/Zov/TAlarms/<Md5HexOfString(program path)>/Config.xml:
//   <?xml version="1.0" encoding="Windows-1251"?>
//   <Config SingleTable="false" HideNorm="true"/>

#include <QString>

struct AlarmViewSettings {
    bool singleTable = false; // the form's defaults
    bool hideNorm = true;
};

// The file of a program at programPath under the user's data folder dataFolder.
QString alarmViewConfigPath(const QString &dataFolder, const QString &programPath);
// The file of this program under the user's data folder.
QString alarmViewConfigPath();

// Reads the file into settings. A missing file changes nothing; a file that cannot be read
// or parsed, or an attribute that is not a boolean, leaves the defaults (a warning is
// logged). "HideNorm" is taken only when present and not empty. False when the file was not
// read.
bool loadAlarmViewSettings(const QString &path, AlarmViewSettings &settings);
// Writes the file atomically, making its folder; false (and a warning) on failure. Temporaries
// of earlier writes in the folder whose writer is gone are removed first.
bool saveAlarmViewSettings(const QString &path, const AlarmViewSettings &settings);

// The extension's settings: under "QEL" (so that the settings editor titles them "QEL: Server
// Path", as the language is written), with what a user set under the earlier "qel" still
// read. No `vscode` here: the extension hands in a section reader.
'use strict';

const kSection = 'QEL';
const kEarlierSection = 'qel';

// The value the user set for key (a folder's, else the workspace's, else their own), under
// the section, else under the earlier one; fallback when neither has one. section(name) is
// vscode.workspace.getConfiguration: its inspect(key) tells what is set where.
function readSetting(section, key, fallback) {
  for (const name of [kSection, kEarlierSection]) {
    const inspected = section(name).inspect(key);
    if (!inspected) continue;
    const set = [inspected.workspaceFolderValue, inspected.workspaceValue, inspected.globalValue]
      .find((value) => value !== undefined && value !== '');
    if (set !== undefined) return set;
  }
  return fallback;
}

module.exports = { kSection, kEarlierSection, readSetting };

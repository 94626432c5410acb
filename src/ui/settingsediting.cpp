/*
 * Supplies the three constant texts from the platform's own wording, so every settings
 * implementation shows the same phrasing.
 */
#include "settingsediting.h"

#include "platform/desktop/platformtexts.h"

QString SettingsEditing::approvalMessageText() const
{
    return PlatformTexts::loginItemApprovalMessage();
}

QString SettingsEditing::openLoginItemsText() const
{
    return PlatformTexts::openLoginItemSettings();
}

QString SettingsEditing::revealInFileManagerText() const
{
    return PlatformTexts::revealInFileManager();
}

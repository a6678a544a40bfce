<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="error.apiKeyMissing.message">
        <source>error.apiKeyMissing.message</source>
        <translation>No API key is set. Add one in Settings.</translation>
    </message>
    <message id="error.apiKeyInvalid.message">
        <source>error.apiKeyInvalid.message</source>
        <translation>The API key isn't valid. Check it in Settings.</translation>
    </message>
    <message id="error.rateLimited.message">
        <source>error.rateLimited.message</source>
        <translation>Too many requests right now. Wait a moment and try again.</translation>
    </message>
    <message id="error.usageLimitReached.message">
        <source>error.usageLimitReached.message</source>
        <translation>You've used all of your explanations for now. Please try again later.</translation>
    </message>
    <message id="error.networkUnavailable.message">
        <source>error.networkUnavailable.message</source>
        <translation>Can't reach the server. Check your internet connection.</translation>
    </message>
    <message id="error.noTextSelected.message">
        <source>error.noTextSelected.message</source>
        <translation>No text is selected. Select some text, then press Alt+Space.</translation>
    </message>
    <message id="error.accessibilityDenied.message">
        <source>error.accessibilityDenied.message</source>
        <translation>Vantel needs accessibility support turned on to read the selected text.</translation>
    </message>
    <message id="error.textExtractionFailed.message">
        <source>error.textExtractionFailed.message</source>
        <translation>Couldn't read the selected text.</translation>
    </message>
    <message id="error.authenticationFailed.message">
        <source>error.authenticationFailed.message</source>
        <translation>Couldn't sign in to the Vantel service. Please try again.</translation>
    </message>
    <message id="error.serverError.message">
        <source>error.serverError.message</source>
        <translation>The server ran into a problem. Please try again.</translation>
    </message>
    <message id="error.transport.cannotConnect">
        <source>error.transport.cannotConnect</source>
        <translation>Could not connect to the server.</translation>
    </message>
    <message id="error.transport.hostNotFound">
        <source>error.transport.hostNotFound</source>
        <translation>The server could not be found.</translation>
    </message>
    <message id="error.transport.timedOut">
        <source>error.transport.timedOut</source>
        <translation>The request timed out.</translation>
    </message>
    <message id="error.transport.connectionLost">
        <source>error.transport.connectionLost</source>
        <translation>The network connection was lost.</translation>
    </message>
    <message id="error.transport.secureConnectionFailed">
        <source>error.transport.secureConnectionFailed</source>
        <translation>A secure connection to the server could not be made.</translation>
    </message>
    <message id="error.transport.badResponse">
        <source>error.transport.badResponse</source>
        <translation>The server sent an answer that could not be read.</translation>
    </message>
    <message id="error.transport.other">
        <source>error.transport.other</source>
        <translation>A network error occurred.</translation>
    </message>
    <message id="error.action.openSettings">
        <source>error.action.openSettings</source>
        <translation>Open Settings</translation>
    </message>
    <message id="error.action.retry">
        <source>error.action.retry</source>
        <translation>Try Again</translation>
    </message>
    <message id="error.action.openSystemSettings">
        <source>error.action.openSystemSettings</source>
        <translation>Turn On Accessibility</translation>
    </message>
    <message id="error.action.manualInput">
        <source>error.action.manualInput</source>
        <translation>Type It In</translation>
    </message>
    <message id="prompt.selectedTextPrefix">
        <source>prompt.selectedTextPrefix</source>
        <translation>Explain this text:</translation>
    </message>
    <message id="prompt.contextPrefix">
        <source>prompt.contextPrefix</source>
        <translation>Context (the selected text is in square brackets):</translation>
    </message>
    <message id="state.error.emptyResponse">
        <source>state.error.emptyResponse</source>
        <translation>The answer came back empty. Please try again.</translation>
    </message>
    <message id="state.text.truncationSuffix">
        <source>state.text.truncationSuffix</source>
        <translation>…</translation>
    </message>
    <message id="popup.error.generic">
        <source>popup.error.generic</source>
        <translation>Something went wrong.</translation>
    </message>
    <message id="popup.error.retry">
        <source>popup.error.retry</source>
        <translation>Retry</translation>
    </message>
    <message id="popup.followUp.ask">
        <source>popup.followUp.ask</source>
        <translation>Ask a follow-up</translation>
    </message>
    <message id="popup.followUp.placeholder">
        <source>popup.followUp.placeholder</source>
        <translation>Ask a follow-up question…</translation>
    </message>
    <message id="popup.truncated.notice">
        <source>popup.truncated.notice</source>
        <translation>The selection was long, so only its first 1,000 characters were sent.</translation>
    </message>
    <message id="app.usageCounter">
        <source>app.usageCounter</source>
        <translation>%1 of %2 uses</translation>
    </message>
    <message id="app.updateAvailable">
        <source>app.updateAvailable</source>
        <translation>Update Available: %1</translation>
    </message>
    <message id="app.settings.windowTitle">
        <source>app.settings.windowTitle</source>
        <translation>Vantel Settings</translation>
    </message>
    <message id="app.share.button">
        <source>app.share.button</source>
        <translation>Share Vantel…</translation>
    </message>
    <message id="app.share.text">
        <source>app.share.text</source>
        <translation>I use Vantel to understand any text on my screen: select it, press Alt+Space, and get a clear explanation.</translation>
    </message>
    <message id="app.share.copy">
        <source>app.share.copy</source>
        <translation>Copy</translation>
    </message>
    <message id="app.share.email">
        <source>app.share.email</source>
        <translation>Send by E-mail</translation>
    </message>
    <message id="menu.settings">
        <source>menu.settings</source>
        <translation>Settings…</translation>
    </message>
    <message id="menu.hotkeyHint">
        <source>menu.hotkeyHint</source>
        <translation>Select text and press Alt+Space</translation>
    </message>
    <message id="hotkey.taken.headline">
        <source>hotkey.taken.headline</source>
        <translation>Alt+Space is held by another program</translation>
    </message>
    <message id="hotkey.taken.body">
        <source>hotkey.taken.body</source>
        <translation>Another program holds Alt+Space, so Vantel can't use it yet. Vantel takes it as soon as it is free, without a restart.</translation>
    </message>
    <message id="hotkey.free.command">
        <source>hotkey.free.command</source>
        <translation>To free it, run this in a terminal:
%1</translation>
    </message>
    <message id="hotkey.free.xfce">
        <source>hotkey.free.xfce</source>
        <translation>To free it, open Settings › Window Manager › Keyboard, select “Window operations menu” and press Clear.</translation>
    </message>
    <message id="hotkey.free.kde">
        <source>hotkey.free.kde</source>
        <translation>To free it, open System Settings › Shortcuts › KRunner and remove Alt+Space.</translation>
    </message>
    <message id="hotkey.free.openbox">
        <source>hotkey.free.openbox</source>
        <translation>To free it, remove the &lt;keybind key="A-space"&gt; entry from %1, then run: openbox --reconfigure</translation>
    </message>
    <message id="hotkey.free.other">
        <source>hotkey.free.other</source>
        <translation>To free it, remove Alt+Space from your desktop's keyboard shortcuts.</translation>
    </message>
    <message id="menu.quit">
        <source>menu.quit</source>
        <translation>Quit Vantel</translation>
    </message>
    <message id="settings.shortcut.section">
        <source>settings.shortcut.section</source>
        <translation>Shortcut</translation>
    </message>
    <message id="settings.shortcut.openPopup">
        <source>settings.shortcut.openPopup</source>
        <translation>Explain selected text</translation>
    </message>
    <message id="settings.shortcut.hint">
        <source>settings.shortcut.hint</source>
        <translation>Select text in any app, then press the shortcut.</translation>
    </message>
    <message id="settings.launch.section">
        <source>settings.launch.section</source>
        <translation>Startup</translation>
    </message>
    <message id="settings.launch.atLogin">
        <source>settings.launch.atLogin</source>
        <translation>Launch at login</translation>
    </message>
    <message id="settings.language.section">
        <source>settings.language.section</source>
        <translation>Language</translation>
    </message>
    <message id="settings.language.label">
        <source>settings.language.label</source>
        <translation>App language</translation>
    </message>
    <message id="settings.language.restart.title">
        <source>settings.language.restart.title</source>
        <translation>Vantel needs to restart to change the language.</translation>
    </message>
    <message id="settings.language.restart.confirm">
        <source>settings.language.restart.confirm</source>
        <translation>Restart Now</translation>
    </message>
    <message id="common.cancel">
        <source>common.cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="onboarding.welcome.title">
        <source>onboarding.welcome.title</source>
        <translation>Welcome to Vantel</translation>
    </message>
    <message id="onboarding.welcome.body">
        <source>onboarding.welcome.body</source>
        <translation>Select any text and press a shortcut to get a clear explanation right where you are.</translation>
    </message>
    <message id="onboarding.getStarted">
        <source>onboarding.getStarted</source>
        <translation>Get Started</translation>
    </message>
    <message id="onboarding.accessibility.title">
        <source>onboarding.accessibility.title</source>
        <translation>Turn On Accessibility</translation>
    </message>
    <message id="onboarding.accessibility.body">
        <source>onboarding.accessibility.body</source>
        <translation>Vantel reads the text you select through the desktop&apos;s accessibility support. Turn it on so Vantel can see your selection.</translation>
    </message>
    <message id="onboarding.accessibility.granted">
        <source>onboarding.accessibility.granted</source>
        <translation>Accessibility is on</translation>
    </message>
    <message id="onboarding.openSystemSettings">
        <source>onboarding.openSystemSettings</source>
        <translation>Turn On Accessibility</translation>
    </message>
    <message id="onboarding.later">
        <source>onboarding.later</source>
        <translation>Later</translation>
    </message>
    <message id="onboarding.next">
        <source>onboarding.next</source>
        <translation>Next</translation>
    </message>
    <message id="onboarding.tryIt.title">
        <source>onboarding.tryIt.title</source>
        <translation>Try It Out</translation>
    </message>
    <message id="onboarding.tryIt.body">
        <source>onboarding.tryIt.body</source>
        <translation>Select the text below, then press the shortcut.</translation>
    </message>
    <message id="onboarding.tryIt.sampleText">
        <source>onboarding.tryIt.sampleText</source>
        <translation>Photosynthesis is the process by which plants turn light, water and carbon dioxide into sugar and oxygen.</translation>
    </message>
    <message id="onboarding.done.title">
        <source>onboarding.done.title</source>
        <translation>You're All Set</translation>
    </message>
    <message id="onboarding.done.body">
        <source>onboarding.done.body</source>
        <translation>You have %1 free explanations. Select text anywhere and press Alt+Space.</translation>
    </message>
    <message id="VANTEL">
        <source>VANTEL</source>
        <translation>VANTEL</translation>
    </message>
    <message id="%lld/%lld">
        <source>%lld/%lld</source>
        <translation>%1/%2</translation>
    </message>
    <message id="⌥Space">
        <source>⌥Space</source>
        <translation>Alt+Space</translation>
    </message>
    <message id="+">
        <source>+</source>
        <translation>+</translation>
    </message>
    <message id="popup.accessibility.copy">
        <source>popup.accessibility.copy</source>
        <translation>Copy answer</translation>
    </message>
    <message id="popup.accessibility.copied">
        <source>popup.accessibility.copied</source>
        <translation>Answer copied</translation>
    </message>
    <message id="popup.accessibility.close">
        <source>popup.accessibility.close</source>
        <translation>Close</translation>
    </message>
    <message id="popup.accessibility.question">
        <source>popup.accessibility.question</source>
        <translation>Follow-up question</translation>
    </message>
    <message id="popup.accessibility.usage">
        <source>popup.accessibility.usage</source>
        <translation>%1 of %2 uses left</translation>
    </message>
    <message id="popup.accessibility.send">
        <source>popup.accessibility.send</source>
        <translation>Send question</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name></name>
    <message id="error.apiKeyMissing.message">
        <source>error.apiKeyMissing.message</source>
        <translation>API 키가 설정되지 않았습니다. 설정에서 추가해 주세요.</translation>
    </message>
    <message id="error.apiKeyInvalid.message">
        <source>error.apiKeyInvalid.message</source>
        <translation>API 키가 올바르지 않습니다. 설정에서 확인해 주세요.</translation>
    </message>
    <message id="error.rateLimited.message">
        <source>error.rateLimited.message</source>
        <translation>지금은 요청이 너무 많습니다. 잠시 후 다시 시도해 주세요.</translation>
    </message>
    <message id="error.usageLimitReached.message">
        <source>error.usageLimitReached.message</source>
        <translation>사용 가능한 설명 횟수를 모두 사용했습니다. 나중에 다시 시도해 주세요.</translation>
    </message>
    <message id="error.networkUnavailable.message">
        <source>error.networkUnavailable.message</source>
        <translation>서버에 연결할 수 없습니다. 인터넷 연결을 확인해 주세요.</translation>
    </message>
    <message id="error.noTextSelected.message">
        <source>error.noTextSelected.message</source>
        <translation>선택된 텍스트가 없습니다. 텍스트를 선택한 뒤 Alt+Space를 눌러 주세요.</translation>
    </message>
    <message id="error.accessibilityDenied.message">
        <source>error.accessibilityDenied.message</source>
        <translation>선택한 텍스트를 읽으려면 접근성 지원을 켜야 합니다.</translation>
    </message>
    <message id="error.textExtractionFailed.message">
        <source>error.textExtractionFailed.message</source>
        <translation>선택한 텍스트를 읽지 못했습니다.</translation>
    </message>
    <message id="error.authenticationFailed.message">
        <source>error.authenticationFailed.message</source>
        <translation>Vantel 서비스에 로그인하지 못했습니다. 다시 시도해 주세요.</translation>
    </message>
    <message id="error.serverError.message">
        <source>error.serverError.message</source>
        <translation>서버에 문제가 발생했습니다. 다시 시도해 주세요.</translation>
    </message>
    <message id="error.transport.cannotConnect">
        <source>error.transport.cannotConnect</source>
        <translation>서버에 연결할 수 없습니다.</translation>
    </message>
    <message id="error.transport.hostNotFound">
        <source>error.transport.hostNotFound</source>
        <translation>서버를 찾을 수 없습니다.</translation>
    </message>
    <message id="error.transport.timedOut">
        <source>error.transport.timedOut</source>
        <translation>요청 시간이 초과되었습니다.</translation>
    </message>
    <message id="error.transport.connectionLost">
        <source>error.transport.connectionLost</source>
        <translation>네트워크 연결이 끊어졌습니다.</translation>
    </message>
    <message id="error.transport.secureConnectionFailed">
        <source>error.transport.secureConnectionFailed</source>
        <translation>서버와 안전하게 연결할 수 없습니다.</translation>
    </message>
    <message id="error.transport.badResponse">
        <source>error.transport.badResponse</source>
        <translation>서버의 응답을 읽을 수 없습니다.</translation>
    </message>
    <message id="error.transport.other">
        <source>error.transport.other</source>
        <translation>네트워크 오류가 발생했습니다.</translation>
    </message>
    <message id="error.action.openSettings">
        <source>error.action.openSettings</source>
        <translation>설정 열기</translation>
    </message>
    <message id="error.action.retry">
        <source>error.action.retry</source>
        <translation>다시 시도</translation>
    </message>
    <message id="error.action.openSystemSettings">
        <source>error.action.openSystemSettings</source>
        <translation>접근성 켜기</translation>
    </message>
    <message id="error.action.manualInput">
        <source>error.action.manualInput</source>
        <translation>직접 입력</translation>
    </message>
    <message id="prompt.selectedTextPrefix">
        <source>prompt.selectedTextPrefix</source>
        <translation>다음 텍스트를 설명해 주세요:</translation>
    </message>
    <message id="prompt.contextPrefix">
        <source>prompt.contextPrefix</source>
        <translation>문맥 (선택한 텍스트는 대괄호 안에 있습니다):</translation>
    </message>
    <message id="state.error.emptyResponse">
        <source>state.error.emptyResponse</source>
        <translation>받은 답변이 비어 있습니다. 다시 시도해 주세요.</translation>
    </message>
    <message id="state.text.truncationSuffix">
        <source>state.text.truncationSuffix</source>
        <translation>…</translation>
    </message>
    <message id="popup.error.generic">
        <source>popup.error.generic</source>
        <translation>문제가 발생했습니다.</translation>
    </message>
    <message id="popup.error.retry">
        <source>popup.error.retry</source>
        <translation>다시 시도</translation>
    </message>
    <message id="popup.followUp.ask">
        <source>popup.followUp.ask</source>
        <translation>추가 질문하기</translation>
    </message>
    <message id="popup.followUp.placeholder">
        <source>popup.followUp.placeholder</source>
        <translation>추가로 궁금한 점을 물어보세요…</translation>
    </message>
    <message id="popup.truncated.notice">
        <source>popup.truncated.notice</source>
        <translation>선택한 텍스트가 길어 앞부분 1,000자만 보냈습니다.</translation>
    </message>
    <message id="app.usageCounter">
        <source>app.usageCounter</source>
        <translation>%2회 중 %1회 사용</translation>
    </message>
    <message id="app.updateAvailable">
        <source>app.updateAvailable</source>
        <translation>업데이트 가능: %1</translation>
    </message>
    <message id="app.settings.windowTitle">
        <source>app.settings.windowTitle</source>
        <translation>Vantel 설정</translation>
    </message>
    <message id="app.share.button">
        <source>app.share.button</source>
        <translation>Vantel 공유하기…</translation>
    </message>
    <message id="app.share.text">
        <source>app.share.text</source>
        <translation>Vantel로 화면 속 어떤 텍스트든 바로 이해해요. 텍스트를 선택하고 Alt+Space만 누르면 쉽게 설명해 줘요.</translation>
    </message>
    <message id="app.share.copy">
        <source>app.share.copy</source>
        <translation>복사하기</translation>
    </message>
    <message id="app.share.email">
        <source>app.share.email</source>
        <translation>이메일로 보내기</translation>
    </message>
    <message id="menu.settings">
        <source>menu.settings</source>
        <translation>설정…</translation>
    </message>
    <message id="menu.hotkeyHint">
        <source>menu.hotkeyHint</source>
        <translation>텍스트를 선택하고 Alt+Space를 누르세요</translation>
    </message>
    <message id="hotkey.taken.headline">
        <source>hotkey.taken.headline</source>
        <translation>다른 프로그램이 Alt+Space를 사용하고 있습니다</translation>
    </message>
    <message id="hotkey.taken.body">
        <source>hotkey.taken.body</source>
        <translation>다른 프로그램이 Alt+Space를 사용하고 있어서 Vantel이 아직 이 단축키를 쓸 수 없습니다. 단축키가 해제되면 다시 시작하지 않아도 Vantel이 바로 사용합니다.</translation>
    </message>
    <message id="hotkey.free.command">
        <source>hotkey.free.command</source>
        <translation>Alt+Space를 해제하려면 터미널에서 다음 명령을 실행하세요.
%1</translation>
    </message>
    <message id="hotkey.free.xfce">
        <source>hotkey.free.xfce</source>
        <translation>Alt+Space를 해제하려면 설정 › 창 관리자 › 키보드에서 ‘창 작업 메뉴’(Window operations menu)를 선택하고 지우기를 누르세요.</translation>
    </message>
    <message id="hotkey.free.kde">
        <source>hotkey.free.kde</source>
        <translation>Alt+Space를 해제하려면 시스템 설정 › 단축키 › KRunner에서 Alt+Space를 삭제하세요.</translation>
    </message>
    <message id="hotkey.free.openbox">
        <source>hotkey.free.openbox</source>
        <translation>Alt+Space를 해제하려면 %1에서 &lt;keybind key="A-space"&gt; 항목을 삭제한 뒤 openbox --reconfigure를 실행하세요.</translation>
    </message>
    <message id="hotkey.free.other">
        <source>hotkey.free.other</source>
        <translation>Alt+Space를 해제하려면 데스크톱의 키보드 단축키 설정에서 Alt+Space를 삭제하세요.</translation>
    </message>
    <message id="menu.quit">
        <source>menu.quit</source>
        <translation>Vantel 종료</translation>
    </message>
    <message id="settings.shortcut.section">
        <source>settings.shortcut.section</source>
        <translation>단축키</translation>
    </message>
    <message id="settings.shortcut.openPopup">
        <source>settings.shortcut.openPopup</source>
        <translation>선택한 텍스트 설명</translation>
    </message>
    <message id="settings.shortcut.hint">
        <source>settings.shortcut.hint</source>
        <translation>아무 앱에서나 텍스트를 선택한 뒤 단축키를 누르세요.</translation>
    </message>
    <message id="settings.launch.section">
        <source>settings.launch.section</source>
        <translation>시작</translation>
    </message>
    <message id="settings.launch.atLogin">
        <source>settings.launch.atLogin</source>
        <translation>로그인 시 자동 실행</translation>
    </message>
    <message id="settings.language.section">
        <source>settings.language.section</source>
        <translation>언어</translation>
    </message>
    <message id="settings.language.label">
        <source>settings.language.label</source>
        <translation>앱 언어</translation>
    </message>
    <message id="settings.language.restart.title">
        <source>settings.language.restart.title</source>
        <translation>언어를 바꾸려면 Vantel을 다시 시작해야 합니다.</translation>
    </message>
    <message id="settings.language.restart.confirm">
        <source>settings.language.restart.confirm</source>
        <translation>지금 다시 시작</translation>
    </message>
    <message id="common.cancel">
        <source>common.cancel</source>
        <translation>취소</translation>
    </message>
    <message id="onboarding.welcome.title">
        <source>onboarding.welcome.title</source>
        <translation>Vantel에 오신 것을 환영합니다</translation>
    </message>
    <message id="onboarding.welcome.body">
        <source>onboarding.welcome.body</source>
        <translation>텍스트를 선택하고 단축키를 누르면 그 자리에서 바로 쉽게 설명해 드립니다.</translation>
    </message>
    <message id="onboarding.getStarted">
        <source>onboarding.getStarted</source>
        <translation>시작하기</translation>
    </message>
    <message id="onboarding.accessibility.title">
        <source>onboarding.accessibility.title</source>
        <translation>접근성 켜기</translation>
    </message>
    <message id="onboarding.accessibility.body">
        <source>onboarding.accessibility.body</source>
        <translation>Vantel은 데스크톱의 접근성 지원을 통해 선택한 텍스트를 읽습니다. 접근성을 켜면 Vantel이 선택한 텍스트를 읽을 수 있습니다.</translation>
    </message>
    <message id="onboarding.accessibility.granted">
        <source>onboarding.accessibility.granted</source>
        <translation>접근성이 켜졌습니다</translation>
    </message>
    <message id="onboarding.openSystemSettings">
        <source>onboarding.openSystemSettings</source>
        <translation>접근성 켜기</translation>
    </message>
    <message id="onboarding.later">
        <source>onboarding.later</source>
        <translation>나중에</translation>
    </message>
    <message id="onboarding.next">
        <source>onboarding.next</source>
        <translation>다음</translation>
    </message>
    <message id="onboarding.tryIt.title">
        <source>onboarding.tryIt.title</source>
        <translation>직접 해 보기</translation>
    </message>
    <message id="onboarding.tryIt.body">
        <source>onboarding.tryIt.body</source>
        <translation>아래 텍스트를 선택한 뒤 단축키를 눌러 보세요.</translation>
    </message>
    <message id="onboarding.tryIt.sampleText">
        <source>onboarding.tryIt.sampleText</source>
        <translation>광합성은 식물이 빛과 물, 이산화탄소를 이용해 당과 산소를 만드는 과정입니다.</translation>
    </message>
    <message id="onboarding.done.title">
        <source>onboarding.done.title</source>
        <translation>준비가 끝났습니다</translation>
    </message>
    <message id="onboarding.done.body">
        <source>onboarding.done.body</source>
        <translation>무료 설명 %1회를 사용할 수 있습니다. 어디서든 텍스트를 선택하고 Alt+Space를 누르세요.</translation>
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
        <translation>답변 복사</translation>
    </message>
    <message id="popup.accessibility.copied">
        <source>popup.accessibility.copied</source>
        <translation>답변을 복사했습니다</translation>
    </message>
    <message id="popup.accessibility.close">
        <source>popup.accessibility.close</source>
        <translation>닫기</translation>
    </message>
    <message id="popup.accessibility.question">
        <source>popup.accessibility.question</source>
        <translation>추가 질문</translation>
    </message>
    <message id="popup.accessibility.usage">
        <source>popup.accessibility.usage</source>
        <translation>%2회 중 %1회 남음</translation>
    </message>
    <message id="popup.accessibility.send">
        <source>popup.accessibility.send</source>
        <translation>질문 보내기</translation>
    </message>
</context>
</TS>

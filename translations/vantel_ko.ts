<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name></name>
    <message id="menu.quit">
        <source>menu.quit</source>
        <translation>Vantel 종료</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="menu.quit">
        <source>menu.quit</source>
        <translation>Quit Vantel</translation>
    </message>
</context>
</TS>

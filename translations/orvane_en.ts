<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Notifications</name>
    <message numerus="yes">
        <source>%n more new alert(s)</source>
        <translation>
            <numerusform>%n more new alert</numerusform>
            <numerusform>%n more new alerts</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>StatusWords</name>
    <message numerus="yes">
        <source>Cannot reach Pellicor - retrying every %n second(s)</source>
        <translation>
            <numerusform>Cannot reach Pellicor - retrying every second</numerusform>
            <numerusform>Cannot reach Pellicor - retrying every %n seconds</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>orvane::ui::TakeoverWindow</name>
    <message numerus="yes">
        <source>%n critical alert(s)</source>
        <translation>
            <numerusform>%n critical alert</numerusform>
            <numerusform>%n critical alerts</numerusform>
        </translation>
    </message>
</context>
</TS>

# Escapes text for an XML property list, so that configured names with
# ampersands or angle brackets still give a well-formed Info.plist.
function(qv_xml_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

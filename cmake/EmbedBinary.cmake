# vz_embed_binary(<target> <symbol> <file>)
# Compiles the bytes of <file> into <target> as
#   extern const std::uint8_t <symbol>[]; extern const std::size_t <symbol>Size;
# in namespace vz::res, so data files ship inside the executable without a Qt resource.
function(vz_embed_binary target symbol file)
    get_filename_component(abs "${file}" ABSOLUTE)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
    add_custom_command(
        OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DSYMBOL=${symbol}
                -P ${CMAKE_SOURCE_DIR}/cmake/EmbedBinaryScript.cmake
        DEPENDS "${abs}" ${CMAKE_SOURCE_DIR}/cmake/EmbedBinaryScript.cmake
        COMMENT "Embedding ${file}"
        VERBATIM)
    target_sources(${target} PRIVATE "${out}")
endfunction()

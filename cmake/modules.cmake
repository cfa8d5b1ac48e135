# Program modules for tests and the carried program.
#
# Compiled programs come from a compiler outside this project; here small C
# programs stand in for them. torva_add_module compiles one the way such code is
# built (32-bit, 4-byte stack alignment, no PIC, no unwind tables, no calls into
# a C library) and converts the object into a program module with tvmodc.
set(TORVA_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
file(MAKE_DIRECTORY ${TORVA_MODULE_DIR})

set(TORVA_MODULE_CFLAGS -m32 -O1 -std=gnu11 -ffreestanding -fno-builtin -fno-pic -fno-common
    -fno-stack-protector -fno-asynchronous-unwind-tables -fcf-protection=none
    -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections)

# torva_add_module(<name> <source.c>) -> ${TORVA_MODULE_DIR}/<name>.tvm, target module_<name>
function(torva_add_module name src)
  get_filename_component(src ${src} ABSOLUTE)
  set(obj ${TORVA_MODULE_DIR}/${name}.o)
  set(out ${TORVA_MODULE_DIR}/${name}.tvm)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_C_COMPILER} ${TORVA_MODULE_CFLAGS} -I${CMAKE_SOURCE_DIR}/programs/include -MD -MF ${obj}.d -c ${src} -o ${obj}
    COMMAND tvmodc ${obj} ${out}
    DEPENDS ${src} tvmodc ${ARGN}
    DEPFILE ${obj}.d
    COMMENT "Program module ${name}")
  add_custom_target(module_${name} ALL DEPENDS ${out})
endfunction()

# torva_bind(<executable name> <module name>): a stand-alone executable, the
# run-time with the module bound in as its resource.
function(torva_bind exe module)
  set(out ${CMAKE_BINARY_DIR}/${exe})
  add_custom_command(OUTPUT ${out}
    COMMAND tvbind $<TARGET_FILE:torva-runtime> ${TORVA_MODULE_DIR}/${module}.tvm ${out}
    DEPENDS torva-runtime tvbind module_${module} ${TORVA_MODULE_DIR}/${module}.tvm
    COMMENT "Binding ${exe}")
  add_custom_target(bind_${exe} ALL DEPENDS ${out})
endfunction()

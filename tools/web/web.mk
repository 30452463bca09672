# The web build: the programs as one WebAssembly module with the asset set packaged, and the page, into $(WEB_OUT).
#
#   make -f tools/web/web.mk NATIVE=build WEB_OUT=build/web
#
# NATIVE is a native build tree: its data/ is the asset set and its
# platform/glyphs.cpp the generated font tables. Debian's emscripten needs
# NODE_PATH for its optimizer.
NATIVE ?= build
WEB_OUT ?= build/web
EMXX ?= em++
export NODE_PATH ?= /usr/share/nodejs

# Objects stay beside the page folder, which holds only what is served.
OBJ ?= $(WEB_OUT)-obj
# Every library source of the modules the programs are made of (files with a
# main() are other programs), the hosts' shared part and the page host.
OPEN_PAREN := (
MODULE_SOURCES := $(shell grep -L 'int main$(OPEN_PAREN)' $(wildcard settings/*.cpp platform/*.cpp hosts/common/*.cpp screen/*.cpp assets/*.cpp anim/*.cpp game/*.cpp intro/*.cpp))
SOURCES := $(MODULE_SOURCES) hosts/page/host_web.cpp hosts/page/host_web_outputs.cpp hosts/page/main.cpp
OBJECTS := $(patsubst %.cpp,$(OBJ)/%.o,$(SOURCES)) $(OBJ)/glyphs.o

CXXFLAGS := -std=c++20 -O2 -fexceptions -I. -Wall -Wextra -Wno-unused-parameter
LDFLAGS := -O2 -fexceptions -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sMODULARIZE=1 \
  -sEXPORT_NAME=createBorvikModule -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web \
  -sEXPORTED_RUNTIME_METHODS=ENV,FS -sEXIT_RUNTIME=0 \
  --pre-js hosts/page/host_web.js --preload-file $(NATIVE)/data@/data

PAGE := $(WEB_OUT)/index.html $(WEB_OUT)/page.js

.PHONY: all
all: $(WEB_OUT)/borvik2.js $(PAGE)

$(OBJ)/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(EMXX) $(CXXFLAGS) -MMD -MP -c $< -o $@

$(OBJ)/glyphs.o: $(NATIVE)/platform/glyphs.cpp
	@mkdir -p $(dir $@)
	$(EMXX) $(CXXFLAGS) -MMD -MP -c $< -o $@

$(WEB_OUT)/borvik2.js: $(OBJECTS) hosts/page/host_web.js $(wildcard $(NATIVE)/data/*)
	$(EMXX) $(OBJECTS) $(LDFLAGS) -o $@

$(WEB_OUT)/%: tools/web/%
	@mkdir -p $(dir $@)
	cp $< $@

-include $(OBJECTS:.o=.d)
